#include "ui/main/MainFrmImages.h"

// The program's own icon set is drawn elsewhere; until it is there, nothing is drawn.
QIcon ActionImage(int) {
    return QIcon();
}
QIcon TreeImage(int) {
    return QIcon();
}
