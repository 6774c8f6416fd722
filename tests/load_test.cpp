#include <gtest/gtest.h>

#include <cstddef>

#include "tavrena/load.h"

namespace tavrena::load {
namespace {

TEST(FileKinds, AnEntryNameFindsItsKindAndAnyOtherTheFirst)
{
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

} // namespace
} // namespace tavrena::load
