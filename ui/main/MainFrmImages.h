// The pictures of the main window: action images (menus, tool bar) and tree images.
#pragma once

#include <QIcon>

// 0 new project, 1 save, 2 settings, 3 delete project, 4 new item, 5 delete item, 6 copy item,
// 7 upload, 8 import, 9 export, 10 check feed, 11 preview feed.
QIcon ActionImage(int index);
// 0 a project, 1 the trash.
QIcon TreeImage(int index);
