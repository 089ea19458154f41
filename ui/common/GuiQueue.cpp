/*
 * Carries closures from worker threads to the GUI thread: Post queues under the mutex and only
 * then bumps an eventfd counter, whose notifier makes the GUI event loop call Drain.
 */
#include "ui/common/GuiQueue.h"

#include "platform/Errors.h"

#include <QSocketNotifier>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <sys/eventfd.h>
#include <unistd.h>

TGuiQueue::TGuiQueue(QObject* parent)
    : QObject(parent), guiThread_(std::this_thread::get_id()),
      wakeFd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    if (wakeFd_ < 0) {
        const int err = errno;
        throw std::runtime_error(std::string("イベント記述子を作成できません: ") + ErrnoText(err));
    }
    notifier_ = new QSocketNotifier(wakeFd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { Drain(); });
}

TGuiQueue::~TGuiQueue() {
    // The notifier goes first, so it never watches a closed descriptor.
    delete notifier_;
    ::close(wakeFd_);
}

void TGuiQueue::Post(std::function<void()> f) {
    if (std::this_thread::get_id() == guiThread_) {
        f();
        return;
    }
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(f));
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
}

void TGuiQueue::Drain() {
    std::uint64_t count = 0;
    // One read resets the counter, so three posts may cost a single wake-up; the loop then takes
    // all three.
    [[maybe_unused]] const ssize_t n = ::read(wakeFd_, &count, sizeof count);
    // One at a time: a piece of work may open a modal dialog, whose event loop then goes on
    // draining what comes meanwhile.
    while (true) {
        std::function<void()> f;
        {
            std::lock_guard lock(mutex_);
            if (queue_.empty())
                return;
            f = std::move(queue_.front());
            queue_.pop_front();
        }
        // Runs unlocked and already popped, so f may bring about a nested Drain without a deadlock
        // or a second call of f.
        f();
    }
}
