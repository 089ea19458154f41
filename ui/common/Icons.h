// The program's pictures: its own icon and the images of the commands and of the project tree.
#pragma once

#include <QIcon>

// Images of the commands, in the numbering that the window's command table uses.
enum TActionImage {
    aiNone = -1, // a command without an image
    aiNewRssProject = 0,
    aiSaveFiles = 1,
    aiRssProjectOptions = 2,
    aiDeleteProject = 3,
    aiNewItem = 4,
    aiDeleteItem = 5,
    aiCopyItem = 6,
    aiUploadFile = 7,
    aiImportRss = 8,
    aiExportRss = 9,
    aiCheckFeed = 10,
    aiPreviewFeed = 11,
    ActionImageCount = 12
};

// Images of the project tree.
enum TTreeImage { tiProject = 0, tiTrash = 1, TreeImageCount = 2 };

QIcon AppIcon();
// A null icon for a value outside the list (aiNone).
QIcon ActionIcon(TActionImage image);
QIcon TreeIcon(TTreeImage image);
