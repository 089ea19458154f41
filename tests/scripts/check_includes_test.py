#!/usr/bin/env python3
"""The layer check finds each kind of fault in a small tree, and passes a sound one."""

import pathlib
import runpy
import sys
import tempfile
import types
import unittest

SCRIPT = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "check-includes.py"
# The script's file name has a hyphen, so it is loaded by path rather than imported.
check_includes = types.SimpleNamespace(**runpy.run_path(str(SCRIPT)))

SOUND = {
    "platform/CMakeLists.txt": "add_library(p STATIC Cp932.cpp)",
    "platform/Cp932.cpp": '#include "platform/Cp932.h"\n#include <string>\n',
    "platform/Cp932.h": "#pragma once\n",
    "text/CMakeLists.txt": "add_library(t STATIC SjisText.cpp)",
    "text/SjisText.cpp": '#include "platform/Cp932.h"\n#include "BuildSettings.h"\n',
    "model/CMakeLists.txt": "add_library(m STATIC RssObj.cpp)",
    "model/RssObj.cpp": '#include "text/FeedText.h"\n',
    "feed/CMakeLists.txt": "add_library(f STATIC RssWriter.cpp)",
    "feed/RssWriter.cpp": '#include "model/RssObj.h"\n',
    "ui/CMakeLists.txt": "add_library(u STATIC\n  common/Icons.cpp\n  main/MainFrm.cpp\n  upload/FtpFrm.cpp)",
    "ui/common/Icons.cpp": "#include <QIcon>\n#include <QtCore/QString>\n",
    "ui/upload/FtpFrm.cpp": '#include "ui/common/Icons.h"\n#include "feed/RssWriter.h"\n',
    "ui/main/MainFrm.cpp": '#include "ui/upload/FtpFrm.h"\n',
    "publish/CMakeLists.txt": "add_library(j STATIC Jobs.cpp)",
    "publish/Jobs.cpp": '#include "feed/RssWriter.h"\n',
    "app/CMakeLists.txt": "add_library(a STATIC CliCommands.cpp)",
    "app/CliCommands.cpp": '#include "publish/Jobs.h"\n',
    "app/window/CMakeLists.txt": "add_library(w STATIC WindowStart.cpp)",
    "app/window/WindowStart.cpp": '#include "ui/main/MainFrm.h"\n#include "app/CommandLine.h"\n',
    "tests/CMakeLists.txt": "set(T\n  model/RssObj_test.cpp)",
    "tests/model/RssObj_test.cpp": "\n",
    "bench/CMakeLists.txt": "set(B\n  store_bench.cpp)",
    "bench/store_bench.cpp": "\n",
}


class CheckIncludesTest(unittest.TestCase):
    def faults(self, changes):
        files = dict(SOUND, **changes)
        with tempfile.TemporaryDirectory() as root:
            for name, text in files.items():
                path = pathlib.Path(root, name)
                path.parent.mkdir(parents=True, exist_ok=True)
                path.write_text(text, encoding="utf-8")
            return check_includes.check(pathlib.Path(root))

    def test_sound_tree_passes(self):
        self.assertEqual(self.faults({}), [])

    def test_each_fault_is_named_with_its_place(self):
        cases = [
            ({"text/FeedText.h": '#include "model/RssObj.h"\n'},
             "text/FeedText.h:1: text/ includes model/RssObj.h of model/, a layer above it"),
            ({"model/RssObj.cpp": '#include "text/FeedText.h"\n#  include "feed/FeedText.h"\n'},
             "model/RssObj.cpp:2: model/ includes feed/FeedText.h of feed/, a layer above it"),
            ({"ui/common/SjisQt.h": '#include "ui/upload/FtpFrm.h"\n'},
             "ui/common/SjisQt.h:1: ui/common/ includes ui/upload/FtpFrm.h of ui/upload/, a layer above it"),
            ({"ui/upload/FtpLog.h": '#include "ui/dialogs/AboutFrm.h"\n'},
             "ui/upload/FtpLog.h:1: ui/upload/ includes ui/dialogs/AboutFrm.h of ui/dialogs/, a folder beside it"),
            ({"app/CliCommands.cpp": '#include "ui/upload/FtpLog.h"\n'},
             "app/CliCommands.cpp:1: app/ includes ui/upload/FtpLog.h of ui/upload/, a layer above it"),
            ({"app/CliCommands.cpp": '#include "publish/Upload.h"\n#include <QFile>\n'},
             "app/CliCommands.cpp:2: app/ stays free of Qt, but includes <QFile>"),
            ({"ui/main/MainFrm.cpp": '#include "app/CommandLine.h"\n'},
             "ui/main/MainFrm.cpp:1: ui/main/ includes app/CommandLine.h of app/, which only app and app/window/ may use"),
            ({"publish/Jobs.cpp": '#include "ui/common/Icons.h"\n'},
             "publish/Jobs.cpp:1: publish/ includes ui/common/Icons.h of ui/common/, a layer above it"),
            ({"feed/RssWriter.cpp": "#include <QString>\n"},
             "feed/RssWriter.cpp:1: feed/ stays free of Qt, but includes <QString>"),
            ({"platform/Cp932.h": "#include <QtCore/qglobal.h>\n"},
             "platform/Cp932.h:1: platform/ stays free of Qt, but includes <QtCore/qglobal.h>"),
            ({"model/Workspace.cpp": "\n"},
             "model/Workspace.cpp: not listed in model/CMakeLists.txt, so it is not built"),
            ({"ui/main/ProjectTreeModel.cpp": "\n"},
             "ui/main/ProjectTreeModel.cpp: not listed in ui/CMakeLists.txt, so it is not built"),
            ({"tests/feed/RssWriter_test.cpp": "\n"},
             "tests/feed/RssWriter_test.cpp: not listed in tests/CMakeLists.txt, so it is not built"),
            ({"bench/feed_writer_bench.cpp": "\n"},
             "bench/feed_writer_bench.cpp: not listed in bench/CMakeLists.txt, so it is not built"),
        ]
        for changes, fault in cases:
            with self.subTest(fault=fault):
                self.assertEqual(self.faults(changes), [fault])


if __name__ == "__main__":
    sys.exit(unittest.main())
