/*
 * Checks how TIniFile parses, looks up, edits and writes back INI text held as CP932 bytes. The
 * tests load bytes, read or change them by section and key, and where lines could be disturbed
 * they compare the whole of ToBytes, so damage to an untouched line shows too. Sample feeds the
 * tests on keeping, reading and editing lines, and WithCrLf derives the expected line ends from
 * it. The last test goes through the disk in a folder of its own, which it removes at the end.
 */
#include "platform/AtomicFile.h"
#include "platform/Errors.h"
#include "platform/IniFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

// Sections and lines of every kind, with a lone LF and a last line without a line end.
const std::string Sample = "; written by hand\r\n"
                           "\r\n"
                           "[Window]\r\n"
                           "Left=10\r\n"
                           "  top = 20 \n"
                           "; a comment = not a key\r\n"
                           "\r\n"
                           "[\x83\x5D]\r\n" // a name whose second byte is "]"
                           "name=\x83\x41\x83\x43\r\n"
                           "[history]\r\n"
                           "Title0=old\r\n"
                           "[Last]\r\n"
                           "k=a=b";

std::string WithCrLf(std::string s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // Only an LF without a CR before it gets one: "a\nb\r\n" becomes "a\r\nb\r\n". The test
        // for i == 0 keeps s[i - 1] inside the string.
        if (s[i] == '\n' && (i == 0 || s[i - 1] != '\r'))
            out += '\r';
        out += s[i];
    }
    return out;
}

} // namespace

// The file is CP932: names fold their ASCII letters, never the second byte of a character.
TEST(IniFile, NamesFoldAsciiLettersOnly) {
    TIniFile ini;
    // ア (83 41) and ャ (83 61) differ only in a second byte that looks like a letter.
    ini.LoadFromBytes("[A\x83\x41]\r\nKey=1\r\n[\x83\x61]\r\nkey=2\r\n");
    EXPECT_EQ(ini.ReadString("a\x83\x41", "KEY"), "1");
    EXPECT_EQ(ini.ReadString("\x83\x61", "Key"), "2");
    // Folding byte by byte would turn 83 41 into 83 61 and find the second section here.
    EXPECT_EQ(ini.ReadString("\x83\x41", "Key"), std::nullopt);
    EXPECT_EQ(ini.ReadString("A\x83\x41", "Keys"), std::nullopt);
}

TEST(IniFile, KeepsEveryLineAndEndsThemWithCrLf) {
    TIniFile ini;
    ini.LoadFromBytes(Sample);
    // The last line of Sample has no line end; saving gives it one, hence the extra CR LF.
    EXPECT_EQ(ini.ToBytes(), WithCrLf(Sample) + "\r\n");
    TIniFile empty;
    empty.LoadFromBytes("");
    EXPECT_EQ(empty.ToBytes(), "");
}

TEST(IniFile, ReadsKeysOfSectionsByNameInAnyCase) {
    TIniFile ini;
    ini.LoadFromBytes(Sample);
    EXPECT_EQ(ini.ReadString("window", "LEFT"), "10");
    // Blanks around the key are dropped, those of the value are kept.
    EXPECT_EQ(ini.ReadString("Window", "Top"), " 20 ");
    // The closing bracket has to be looked for by characters: a search by bytes would stop at the
    // 5D inside the name and leave the lone byte 83.
    EXPECT_EQ(ini.ReadString("\x83\x5D", "name"), "\x83\x41\x83\x43");
    EXPECT_EQ(ini.ReadString("HISTORY", "title0"), "old");
    // The first "=" splits the line; later ones belong to the value.
    EXPECT_EQ(ini.ReadString("Last", "k"), "a=b");
    EXPECT_EQ(ini.ReadString("Window", "missing"), std::nullopt);
    EXPECT_EQ(ini.ReadString("Missing", "Left"), std::nullopt);
    EXPECT_EQ(ini.ReadString("Window", "; a comment"), std::nullopt);
    EXPECT_TRUE(ini.SectionExists("last"));
}

TEST(IniFile, WritesAndErasesWithoutTouchingOtherLines) {
    TIniFile ini;
    ini.LoadFromBytes(Sample);
    // The line is written anew with the caller's spelling, so "Left=10" becomes "left=11".
    ini.WriteString("WINDOW", "left", "11");
    // A new key goes after the section's last line that isn't blank, which keeps the blank line
    // before the next section.
    ini.WriteString("Window", "Width", "300");
    // CR and LF each become a space; written as they are, they would split the value into two
    // lines of the file.
    ini.WriteString("New", "x", "line\r\nbreak");
    ini.EraseSection("History");
    EXPECT_EQ(ini.ToBytes(), "; written by hand\r\n"
                             "\r\n"
                             "[Window]\r\n"
                             "left=11\r\n"
                             "  top = 20 \r\n"
                             "; a comment = not a key\r\n"
                             "Width=300\r\n"
                             "\r\n"
                             "[\x83\x5D]\r\n"
                             "name=\x83\x41\x83\x43\r\n"
                             "[Last]\r\n"
                             "k=a=b\r\n"
                             "[New]\r\n"
                             "x=line  break\r\n");
    EXPECT_EQ(ini.ReadString("window", "width"), "300");
}

TEST(IniFile, DuplicateSectionsAndKeys) {
    TIniFile ini;
    ini.LoadFromBytes("[A]\r\nk=1\r\nk=2\r\n[B]\r\n[a]\r\nk=3\r\n");
    EXPECT_EQ(ini.ReadString("A", "k"), "1");
    // Changes the first match, the same one that ReadString returns; the later duplicates stay.
    ini.WriteString("A", "K", "9");
    EXPECT_EQ(ini.ToBytes(), "[A]\r\nK=9\r\nk=2\r\n[B]\r\n[a]\r\nk=3\r\n");
    // Removes both [A] and [a], since they name the same section.
    ini.EraseSection("a");
    EXPECT_EQ(ini.ToBytes(), "[B]\r\n");
}

TEST(IniFile, FilesAreReplacedWholeAndKeptPrivate) {
    // An array and not a pointer to a literal, because mkdtemp writes the folder's name over the
    // X's.
    char tmpl[] = "/tmp/corvane_ini_test_XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    const std::string path = dir + "/Corvane.ini";
    TIniFile ini;
    ini.LoadFromFile(path); // missing: empty
    EXPECT_EQ(ini.ToBytes(), "");
    ini.WriteString("History", "Title0", "a");
    ini.SaveToFile(path);
    std::string data;
    ASSERT_TRUE(ReadWholeFile(path, data));
    EXPECT_EQ(data, "[History]\r\nTitle0=a\r\n");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const std::string bad = dir + "/missing/Corvane.ini";
    try {
        ini.SaveToFile(bad);
        FAIL();
    } catch (const EFileError& e) {
        EXPECT_NE(std::string(e.what()).find(bad), std::string::npos) << e.what();
    }

    // A history sent to a device on purpose goes into it, and the device stays (only root may
    // make one: elsewhere this part is left out).
    const std::string null = dir + "/null";
    // Device 1, 3 is the null device on Linux. Replacing the file by a rename would leave a
    // regular file in its place, which the checks of type and device number would show.
    if (::mknod(null.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0) {
        ini.SaveToFile(null);
        ASSERT_EQ(::stat(null.c_str(), &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode));
        EXPECT_EQ(st.st_rdev, ::makedev(1, 3));
    }
    std::filesystem::remove_all(dir);
}
