/*
 * Passes each picture index unchanged to the shared icon functions.
 */
#include "ui/main/MainFrmImages.h"

#include "ui/common/Icons.h"

QIcon ActionImage(int index) {
    return ActionIcon(index);
}
QIcon TreeImage(int index) {
    return TreeIcon(index);
}
