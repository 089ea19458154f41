/*
 * Stores, finds and deletes upload passwords through libsecret's blocking calls, and wipes the
 * copies held here. The four calls that reach the keyring share one shape: clear the outputs, give
 * up early without a session bus, make the libsecret call with the common schema, then let Outcome
 * turn a GError into a result and a text. Entries carry two attributes: Lookup and Clear match on
 * the id, IdsOfFolder on the folder. An id has to be kept by the caller, since it is the way back
 * to the password.
 */
#include "platform/SecretStore.h"

#include <cstdlib>
#include <cstring>
#include <libsecret/secret.h>
#include <random>
#include <sys/prctl.h>
#include <sys/stat.h>

namespace {

// One schema for every entry: the entry's own id finds it, the data folder finds the entries
// that a folder's projects may still refer to.
const SecretSchema& PasswordSchema() {
    // With no flags set, libsecret matches the schema name as well as the attributes, so a changed
    // name would leave the entries already stored unfindable. The null name ends the attribute
    // list.
    static const SecretSchema schema = {
        "org.corvane.Corvane.Password",
        SECRET_SCHEMA_NONE,
        {{"id", SECRET_SCHEMA_ATTRIBUTE_STRING},
         {"folder", SECRET_SCHEMA_ATTRIBUTE_STRING},
         {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return schema;
}

// Takes the error over: its text, and whether it says that nobody on the bus answers for the
// keyring (as against a keyring that answered no).
Keyring::TResult Outcome(GError* error, std::string& text) {
    // The text is copied and the codes compared before the error is freed. A null error, as when a
    // store reports false without a reason, gives an empty text and Failed.
    text = error && error->message ? error->message : "";
    const bool noService =
        error && (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
                  g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
                  g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND) ||
                  g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_SERVER) ||
                  g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_DISCONNECTED) ||
                  g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NOT_FOUND) ||
                  g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED));
    if (error)
        g_error_free(error);
    return noService ? Keyring::TResult::NoService : Keyring::TResult::Failed;
}

} // namespace

void WipeText(std::string& text) {
    // Whatever capacity the text has held its bytes; all of it is cleared.
    text.resize(text.capacity());
    // A plain memset before clear() could be optimised away as a dead store; explicit_bzero is
    // not.
    explicit_bzero(text.data(), text.size());
    text.clear();
}

void KeepSecretsOutOfCoreDumps() {
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

namespace Keyring {

bool SessionBusPresent() {
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"))
        return address[0] != '\0';
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || runtime[0] != '/')
        return false;
    struct stat st {};
    const std::string bus = std::string(runtime) + "/bus";
    // A socket file does not prove that anyone listens on it; a refused connection shows up later,
    // in Outcome, as NoService.
    return ::stat(bus.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

TResult Lookup(const std::string& id, TSecretText& secret, std::string& error) {
    // Wiped first, so that each return other than Done leaves the secret empty, and assign() below
    // cannot release a buffer still holding the old password.
    WipeText(secret.value());
    error.clear();
    if (!SessionBusPresent())
        return TResult::NoService;
    // Kept in libsecret's locked memory, which it wipes when freeing; only our copy is ours to
    // wipe.
    GError* failure = nullptr;
    gchar* found = secret_password_lookup_nonpageable_sync(&PasswordSchema(), nullptr, &failure,
                                                           "id", id.c_str(), nullptr);
    if (failure)
        return Outcome(failure, error);
    // Null without an error means that the search worked and matched nothing.
    if (!found)
        return TResult::NotFound;
    secret.value().assign(found);
    secret_password_free(found);
    return TResult::Done;
}

TResult Store(const std::string& id, const std::string& folder, const std::string& label,
              const std::string& secret, std::string& error) {
    error.clear();
    if (!SessionBusPresent())
        return TResult::NoService;
    GError* failure = nullptr;
    const gboolean stored = secret_password_store_sync(
        &PasswordSchema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(), nullptr,
        &failure, "id", id.c_str(), "folder", folder.c_str(), nullptr);
    if (failure || !stored)
        return Outcome(failure, error);
    return TResult::Done;
}

TResult Clear(const std::string& id, std::string& error) {
    error.clear();
    if (!SessionBusPresent())
        return TResult::NoService;
    GError* failure = nullptr;
    const gboolean cleared =
        secret_password_clear_sync(&PasswordSchema(), nullptr, &failure, "id", id.c_str(), nullptr);
    if (failure)
        return Outcome(failure, error);
    // False without an error means that nothing was there to remove.
    return cleared ? TResult::Done : TResult::NotFound;
}

TResult IdsOfFolder(const std::string& folder, std::vector<std::string>& ids, std::string& error) {
    ids.clear();
    error.clear();
    if (!SessionBusPresent())
        return TResult::NoService;
    GError* failure = nullptr;
    // Without SECRET_SEARCH_ALL only one match would come back. Neither unlocking nor loading of
    // secrets is asked for, as the attributes are enough here.
    GList* found = secret_password_search_sync(&PasswordSchema(), SECRET_SEARCH_ALL, nullptr,
                                               &failure, "folder", folder.c_str(), nullptr);
    if (failure)
        return Outcome(failure, error);
    for (GList* l = found; l; l = l->next) {
        GHashTable* attributes = secret_retrievable_get_attributes(SECRET_RETRIEVABLE(l->data));
        // The string belongs to the table, so it is copied before the unref; an entry without an
        // id is skipped.
        if (const auto* id = static_cast<const char*>(g_hash_table_lookup(attributes, "id")))
            ids.emplace_back(id);
        g_hash_table_unref(attributes);
    }
    g_list_free_full(found, g_object_unref);
    return TResult::Done;
}

std::string NewId() {
    std::random_device random;
    std::string id;
    static const char digits[] = "0123456789abcdef";
    for (int i = 0; i < 8; ++i) {
        // Only the low 16 bits of each value are used, lowest digit first: 0x1A2F adds "f2a1".
        // Eight rounds of four digits give 32 digits.
        const unsigned value = random();
        for (int k = 0; k < 4; ++k)
            id += digits[(value >> (4 * k)) & 0xF];
    }
    return id;
}

} // namespace Keyring
