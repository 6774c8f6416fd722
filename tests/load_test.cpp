/*
 * Checks how a kind picked by name finds its reader, how the voice taken is put into words, and
 * what message comes out when a file is of another kind. The last two tests walk tables whose
 * labels name the failing row. The readers take a path, so the last test writes each row's bytes
 * to one scratch file and passes that path to the reader of the kind picked.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <fstream>
#include <string>

#include "tavrena/load.h"

namespace tavrena::load {
namespace {

TEST(FileKinds, AnEntryNameFindsItsKindAndAnyOtherTheFirst)
{
    // Comparing addresses, not names, proves that the lookup returns the table's own entry. Two
    // entries with one name would fail here, as both names would find the same one.
    for (const FileKind& kind : fileKinds())
        EXPECT_EQ(&fileKind(kind.name), &kind) << kind.name;
    EXPECT_EQ(fileKind("").name, "TEXT");
    EXPECT_EQ(fileKind("rtttl").name, "TEXT") << "names are matched exactly";
    EXPECT_EQ(fileKind("RTTTL (*.rtttl *.rtx *.txt)").name, "TEXT") << "the name, not the whole entry";
}

TEST(Describe, TheVoiceTaken)
{
    const struct {
        const char* what;
        int track;
        int channel;
        const char* name;
        std::size_t notes;
        // This flag, not the number, brings the channel into the words: channel 3 is named in the
        // third row, channel 2 in the fourth is not.
        bool sharesTrack;
        const char* words;
    } kTable[] = {
        {"a named track", 2, 1, "Flute", 23, false, "Tune: track 2 \"Flute\", 23 notes"},
        {"one note", 1, 1, "", 1, false, "Tune: track 1, 1 note"},
        {"a track of several voices names the channel", 1, 3, "", 40, true, "Tune: track 1, channel 3, 40 notes"},
        {"a long name is cut after 24 bytes", 4, 2, "Acoustic Grand Piano and Strings", 9, false,
         "Tune: track 4 \"Acoustic Grand Piano and...\", 9 notes"},
        {"never inside a UTF-8 character", 1, 1, "abcdefghijklmnopqrstuvw\xc3\xa9z", 2, false,
         "Tune: track 1 \"abcdefghijklmnopqrstuvw...\", 2 notes"},
    };
    // The cut, traced: "Acoustic Grand Piano and" is exactly 24 bytes and stays whole. After the
    // 23 letters a to w, the two-byte character would take bytes 24 and 25, so the cut falls back
    // to 23.
    for (const auto& row : kTable) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(describe({.track = row.track,
                            .channel = row.channel,
                            .name = row.name,
                            .notes = row.notes,
                            .sharesTrack = row.sharesTrack}),
                  row.words);
    }
}

// A file of one kind loaded as another is refused with the kind it looks
// like; a file of the kind picked keeps its reader's own message.
TEST(FileKinds, AFileOfAnotherKindSaysWhichItLooksLike)
{
    // The length is given because a string built from the bare literal would stop at its first
    // zero byte.
    const std::string midi("MThd\0\0\0\6\0\0\0\1\0\x60MTrk\0\0\0\4\0\xff\x2f\0", 26);
    const std::string imelody = "BEGIN:IMELODY\r\nVERSION:1.2\r\nFORMAT:CLASS1.0\r\nMELODY:e2\r\nEND:IMELODY\r\n";
    const std::string ott("\x02\x4A\x3A\x40\x04\x00\x1b\x20\x00\x00", 10);
    const struct {
        const char* name;
        std::string bytes;
        const char* kind;
        std::string message;
    } kTable[] = {
        {"a MIDI song as RTTTL", midi, "RTTTL",
         "this file looks like a MIDI song, not an RTTTL ringtone: pick \"MIDI\" as its type"},
        {"a ringtone as iMelody", ott, "iMelody",
         "this file looks like a Smart Messaging ringtone, not an iMelody melody: pick \"Smart Messaging ringtone\" as its "
         "type"},
        {"an iMelody as MIDI", imelody, "MIDI",
         "this file looks like an iMelody melody, not a MIDI song: pick \"iMelody\" as its type"},
        {"RTTTL as a Smart Messaging ringtone", "Ode:d=4,o=5,b=120:e,8f.\n", "Smart Messaging ringtone",
         "this file looks like an RTTTL ringtone, not a Smart Messaging ringtone: pick \"RTTTL\" as its type"},
        {"composer text as RTTTL", "4e1 4e1 4f1\r\n", "RTTTL",
         "this file looks like composer text, not an RTTTL ringtone: pick \"TEXT\" as its type"},
        {"a recording, which Load does not read, as MIDI", std::string("RIFF\x24\0\0\0WAVEfmt ", 16), "MIDI",
         "this file looks like a recording, not a MIDI song"},
        {"a MIDI song cut short, as MIDI", midi.substr(0, 20), "MIDI", "byte 14: the chunk runs past the end of the file"},
        {"an iMelody without its end, as iMelody", imelody.substr(0, 56), "iMelody",
         "5:1: the text ends before END:IMELODY"},
        {"text of no known kind as RTTTL", "hello\r\n", "RTTTL", "1:1: no \":\" after the tune's name"},
    };
    const std::string path = testing::TempDir() + "load_test_kind";
    for (const auto& row : kTable) {
        SCOPED_TRACE(row.name);
        // The unnamed stream closes at the end of this statement, so the bytes are written out
        // before the reader opens the path. Opening also truncates, so no row sees the bytes of
        // the one before.
        std::ofstream(path, std::ios::binary) << row.bytes;
        try {
            fileKind(row.kind).read(path);
            ADD_FAILURE() << "read";
        } catch (const std::exception& e) {
            EXPECT_EQ(std::string(e.what()), row.message);
        }
    }
    std::remove(path.c_str());
}

} // namespace
} // namespace tavrena::load
