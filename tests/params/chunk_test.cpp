/*
 * Checks the binary state chunk that a plug-in writes and reads back: a twelve-byte header of
 * magic, version and record count, then one record per parameter, then a length-prefixed extra
 * block. The tests compare written chunks with literal bytes, and feed the reader chunks assembled
 * by a small builder or cut from a real one. They then look at the return value, the stored
 * normalised values, the list of reported changes, the count of extra loads and the pending reset
 * flag. The last group ties the format to a fixture file on disk, which a normally disabled test
 * writes and another reads.
 */
#include "test_plugin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <string>

namespace kvo::testing {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Copies the bits out with memcpy because reading a float through an integer pointer is undefined.
// Comparing bits is stricter than comparing floats: 0 and -0 differ here although == calls them
// equal.
uint32_t bitsOf(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Builds chunks byte by byte, little-endian, independent of the code under test.
struct ChunkBuilder {
    // The count goes into the header as given and is not compared with the records added later, so
    // a test can claim more records than it supplies.
    explicit ChunkBuilder(uint32_t version, uint32_t count) : version(version) {
        bytes = {'K', 'V', 'O', 'P'};
        u32(version);
        u32(count);
    }
    // Appends the lowest byte first whatever the machine's own byte order: 300 becomes 2C 01 00
    // 00. Returning the builder lets records and the extra length be chained in chunk order.
    ChunkBuilder& u32(uint32_t value) {
        for (int shift = 0; shift < 32; shift += 8) bytes.push_back(uint8_t(value >> shift));
        return *this;
    }
    ChunkBuilder& f32(float value) { return u32(bitsOf(value)); }
    // The id length has to fit one byte, so an id over 255 bytes would get a wrong length here. A
    // "mix" record takes 1 + 3 + 4 + 4 = 12 bytes in version 2, and 8 in the versions before it,
    // where the normalised argument is dropped.
    ChunkBuilder& record(const std::string& id, float plain, float normalized = 0.0f) {
        bytes.push_back(static_cast<uint8_t>(id.size()));
        bytes.insert(bytes.end(), id.begin(), id.end());
        f32(plain);
        if (version >= 2) f32(normalized);
        return *this;
    }
    uint32_t version;
    std::vector<uint8_t> bytes;
};

// Float 0..100 "mix" (default 10) and Int 0..10 "steps" (default 5).
struct Chunk : ::testing::Test {
    // The order fixes the indices the tests use: mix is 0 and steps is 1. Their normalised
    // defaults are 10/100 = 0.1 and 5/10 = 0.5, so a mix still at 0.1 means that nothing was
    // applied to it.
    Chunk() {
        plugin.addParameter(floatParameter("mix", 0, 100, 10));
        plugin.addParameter(intParameter("steps", 0, 10, 5));
    }
    bool read(const std::vector<uint8_t>& bytes) {
        return plugin.readStateChunk(bytes.data(), bytes.size());
    }
    TestPlugin plugin;
};

TEST(ChunkLayout, MatchesTheWorkedExample) {
    TestPlugin plugin;
    plugin.addParameter(floatParameter("chmix", 0, 100, 50));
    const std::vector<uint8_t> expected = {
        0x4B, 0x56, 0x4F, 0x50, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x05, 0x63, 0x68,
        0x6D, 0x69, 0x78, 0x00, 0x00, 0x48, 0x42, 0x00, 0x00, 0x00, 0x3F, 0x00, 0x00, 0x00, 0x00};
    std::vector<uint8_t> chunk = {1, 2, 3};
    // The vector starts with three stale bytes, so a writer that appended would already fail the
    // first comparison.
    plugin.writeStateChunk(chunk);
    EXPECT_EQ(chunk, expected);
    // Rebuilt, not appended to, on every call.
    plugin.writeStateChunk(chunk);
    EXPECT_EQ(chunk, expected);
}

// With no parameters the record count is 0 and the extra length follows the header directly: 12 +
// 4 + 3 = 19 bytes.
TEST(ChunkLayout, ExtraBytesFollowTheirLength) {
    TestPlugin plugin;
    plugin.extraOut = {0xAA, 0xBB, 0xCC};
    const std::vector<uint8_t> expected = {'K', 'V', 'O', 'P', 2, 0, 0,    0,    0,   0,
                                           0,   0,   3,   0,   0, 0, 0xAA, 0xBB, 0xCC};
    EXPECT_EQ(stateChunkOf(plugin), expected);
}

TEST(ChunkLayout, LongIdsAreCutTo255BytesAndDoNotMatchOnReading) {
    TestPlugin plugin;
    const std::string longId(300, 'z');
    plugin.addParameter(floatParameter(longId.c_str(), 0, 1, 0.25f));
    plugin.addParameter(floatParameter(std::string(255, 'z').c_str(), 0, 1, 0.75f));
    const std::vector<uint8_t> chunk = stateChunkOf(plugin);
    // A record is 9 bytes plus its id: one length byte and two four-byte floats. Here that is 12 +
    // 2 * 264 + 4 = 544, the final 4 being the length of an empty extra block.
    ASSERT_EQ(chunk.size(), 12u + 2 * (9 + 255) + 4);
    EXPECT_EQ(chunk[12], 255);
    // The first id starts at byte 13, after the header and its own length byte.
    EXPECT_EQ(std::string(chunk.begin() + 13, chunk.begin() + 13 + 255), std::string(255, 'z'));

    // Both records carry the 255-byte id: they both land on the second parameter, the later last.
    TestPlugin other;
    other.addParameter(floatParameter(longId.c_str(), 0, 1, 0.5f));
    other.addParameter(floatParameter(std::string(255, 'z').c_str(), 0, 1, 0.5f));
    ASSERT_TRUE(other.readStateChunk(chunk.data(), chunk.size()));
    // The first parameter keeps its default because its full 300-byte id differs from the 255
    // bytes in the record. The second receives 0.25 and then 0.75.
    EXPECT_EQ(other.getNormalized(0), 0.5f);
    EXPECT_EQ(other.getNormalized(1), 0.75f);
}

TEST_F(Chunk, RoundTripRestoresEveryCellBitForBit) {
    TestPlugin source;
    source.addParameter(floatParameter("mix", 0, 100, 10));
    source.addParameter(intParameter("steps", 0, 10, 5));
    Parameter skewed = floatParameter("time", 0, 1000, 0);
    skewed.skew = 0.3f;
    source.addParameter(skewed);
    Parameter log = floatParameter("freq", 20, 20000, 20);
    log.log = true;
    source.addParameter(log);
    source.addParameter(makeChoiceParameter("div", "Division", tempoDivisionLabels(), 0));
    source.addParameter(boolParameter("on", 0));
    // Most of these values cannot be recovered from the plain value alone. For example, 0.26 on
    // the stepped 0..10 parameter would come back as a multiple of 0.1, so a bit-exact result
    // shows that the saved normalised value was used.
    const float values[] = {0.123456789f, 0.26f, 0.7777777f, 0.31415926f, 0.55f, 0.9f};
    for (int32_t i = 0; i < 6; ++i) source.setNormalized(i, values[i]);
    const std::vector<uint8_t> chunk = stateChunkOf(source);

    TestPlugin copy;
    for (const Parameter& p : source.params) copy.addParameter(p);
    ASSERT_TRUE(copy.readStateChunk(chunk.data(), chunk.size()));
    for (int32_t i = 0; i < 6; ++i)
        EXPECT_EQ(bitsOf(copy.getNormalized(i)), bitsOf(values[i])) << i;
    // Writing the restored plug-in again must give the same bytes, which covers the plain values
    // too.
    EXPECT_EQ(stateChunkOf(copy), chunk);
    EXPECT_TRUE(copy.pendingReset.load());
    EXPECT_EQ(copy.currentProgram, 0);
}

TEST_F(Chunk, MalformedHeadersChangeNothing) {
    // Apart from one changed magic byte this chunk is valid and would set mix to 0.5, so the
    // unchanged 0.1 below shows that the magic is checked before a record is applied.
    std::vector<uint8_t> wrongMagic = ChunkBuilder(2, 1).record("mix", 50, 0.5f).bytes;
    wrongMagic[3] = 'Q';
    // A header without records is 12 bytes and is accepted, as the next test shows; one byte less
    // must be refused.
    std::vector<uint8_t> eleven = ChunkBuilder(2, 0).bytes;
    eleven.pop_back();
    EXPECT_FALSE(read(wrongMagic));
    EXPECT_FALSE(read(eleven));
    // A null pointer is refused even when the size given with it would be large enough.
    EXPECT_FALSE(plugin.readStateChunk(nullptr, 100));
    EXPECT_EQ(plugin.getNormalized(0), 0.1f);
    EXPECT_TRUE(plugin.changes.empty());
    EXPECT_FALSE(plugin.pendingReset.load());
}

// The smallest accepted chunk is the bare header: the extra length may be absent. Success, not a
// changed value, is what raises the reset flag.
TEST_F(Chunk, EmptyChunkAppliesNothingButAsksForAReset) {
    EXPECT_TRUE(read(ChunkBuilder(2, 0).bytes));
    EXPECT_EQ(plugin.getNormalized(0), 0.1f);
    EXPECT_TRUE(plugin.changes.empty());
    EXPECT_TRUE(plugin.pendingReset.load());
}

// One record to read and the normalised value expected afterwards. The normalized field has no
// effect for versions below 2, since the builder leaves it out.
struct RecordCase {
    const char* what;
    uint32_t version;
    float plain;
    float normalized;
    float restored;
};

TEST_F(Chunk, ChoosesTheSavedNormalisedValueOnlyWhenItAgreesWithThePlainOne) {
    // The range is 0..100, so a plain 50 stands for 0.5. A saved 0.6 would mean 60 and loses to
    // the plain value, while 50.003 is close enough to 0.5 that the saved 0.5 is kept exactly
    // instead of becoming 0.50003. A plain 150 is clamped to 100, giving 1.0 whether the saved
    // value is 1.0 or 0.3.
    const RecordCase cases[] = {
        {"normalised disagrees beyond tolerance", 2, 50.0f, 0.6f, 0.5f},
        {"plain within tolerance keeps normalised", 2, 50.003f, 0.5f, 0.5f},
        {"normalised outside 0..1", 2, 50.0f, 1.5f, 0.5f},
        {"normalised negative", 2, 50.0f, -0.1f, 0.5f},
        {"normalised NaN", 2, 50.0f, kNaN, 0.5f},
        {"plain out of range, normalised agrees", 2, 150.0f, 1.0f, 1.0f},
        {"plain out of range clamps", 2, 150.0f, 0.3f, 1.0f},
        {"version 1", 1, 37.5f, 0, 0.375f},
        {"version 0", 0, 37.5f, 0, 0.375f},
    };
    for (const RecordCase& c : cases) {
        // The plug-in is shared by the cases, so it goes back to 0, which no case expects, and
        // earlier changes are dropped. The value and the single change seen below then come from
        // this read.
        plugin.setNormalized(0, 0.0f);
        plugin.changes.clear();
        ASSERT_TRUE(read(ChunkBuilder(c.version, 1).record("mix", c.plain, c.normalized).bytes))
            << c.what;
        EXPECT_EQ(plugin.getNormalized(0), c.restored) << c.what;
        ASSERT_EQ(plugin.changes.size(), 1u) << c.what;
        // The reported change carries the plain value of what was stored, not the one in the
        // record: the record with 150 reports 100.
        EXPECT_EQ(plugin.changes[0].second, toPlain(plugin.params[0], c.restored)) << c.what;
    }
}

TEST_F(Chunk, UnknownDuplicateAndNaNRecordsDoNotStopTheRest) {
    const std::vector<uint8_t> chunk = ChunkBuilder(2, 5)
                                           .record("nope", 1, 1)
                                           .record("mix", kNaN, kNaN)
                                           .record("mi", 70, 0.7f) // a prefix is not a match
                                           .record("steps", 2, 0.2f)
                                           .record("steps", 7, 0.7f)
                                           .u32(0)
                                           .bytes;
    // The header counts five records and two of them are applied. Unknown ids and a NaN pair are
    // skipped without making the read fail.
    EXPECT_TRUE(read(chunk));
    EXPECT_EQ(plugin.getNormalized(0), 0.1f);
    EXPECT_EQ(plugin.getPlain(1), 7.0f);
    // Duplicates are applied in chunk order and reported separately, as pairs of parameter index
    // and plain value; the last one stays.
    ASSERT_EQ(plugin.changes.size(), 2u);
    EXPECT_EQ(plugin.changes[0], std::make_pair(1, 2.0f));
    EXPECT_EQ(plugin.changes[1], std::make_pair(1, 7.0f));
    EXPECT_TRUE(plugin.pendingReset.load());
}

TEST_F(Chunk, ExtraBlockIsOfferedOnlyWhenWhole) {
    // The tail is what follows the one record: a little-endian length, then the bytes. A tail that
    // is cut short or claims too much is not an error, because the records before it are complete;
    // it just leads to no load. The length 0xffffffff would wrap if it were added to an offset in
    // 32 bits.
    struct ExtraCase {
        const char* what;
        std::vector<uint8_t> tail;
        int loads;
    };
    const ExtraCase cases[] = {
        {"no length", {}, 0},
        {"partial length", {3, 0}, 0},
        {"zero length", {0, 0, 0, 0}, 0},
        {"overlong", {100, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 0},
        {"length beyond 32 bits of room", {0xff, 0xff, 0xff, 0xff, 1}, 0},
        {"whole", {3, 0, 0, 0, 7, 8, 9}, 1},
        {"whole with trailing bytes", {2, 0, 0, 0, 7, 8, 9}, 1},
    };
    for (const ExtraCase& c : cases) {
        std::vector<uint8_t> chunk = ChunkBuilder(2, 1).record("mix", 50, 0.5f).bytes;
        chunk.insert(chunk.end(), c.tail.begin(), c.tail.end());
        // The same plug-in serves the whole table, so the count and bytes of the previous case
        // have to go first.
        plugin.extraLoads = 0;
        plugin.extraIn.clear();
        EXPECT_TRUE(read(chunk)) << c.what;
        EXPECT_EQ(plugin.extraLoads, c.loads) << c.what;
        if (c.loads > 0) {
            // The first tail byte can serve as the length because the loaded cases use lengths
            // below 256. With {2, 0, 0, 0, 7, 8, 9} the block is {7, 8} and the 9 is ignored.
            const std::vector<uint8_t> expected(c.tail.begin() + 4, c.tail.begin() + 4 + c.tail[0]);
            EXPECT_EQ(plugin.extraIn, expected) << c.what;
        }
    }
}

TEST_F(Chunk, LockedParametersAreSkipped) {
    const int32_t lock = plugin.addParameter(boolParameter("lock", 1));
    plugin.mpeEnableParam = plugin.addParameter(boolParameter("mpe", 1));
    plugin.lockParam2 = lock;
    // Entries go by parameter index: mix is in group 2, steps in group 1. The lock parameter named
    // for group 2 defaults to on, so the read still succeeds but mix keeps 0.1 instead of taking
    // 0.5.
    plugin.lockGroups = {2, 1};
    EXPECT_TRUE(
        read(ChunkBuilder(2, 2).record("mix", 50, 0.5f).record("steps", 7, 0.7f).u32(0).bytes));
    EXPECT_EQ(plugin.getNormalized(0), 0.1f); // in group 2, locked
    EXPECT_EQ(plugin.getPlain(1), 7.0f);      // in group 1, whose lock is unset
}

// Every prefix of a valid chunk, each in a heap block of exactly its size so that a sanitizer
// build catches a read past the end.
TEST(ChunkTruncation, EveryPrefixAnswersAsDocumentedAndAppliesAllOrNothing) {
    // Source and target are built alike so that ids match. The id lengths 1, 2, 0 and 4 vary the
    // record size, and the empty id is an ordinary one that must match as well.
    auto build = [](TestPlugin& p) {
        p.addParameter(floatParameter("a", 0, 100, 10));
        p.addParameter(intParameter("bb", 0, 10, 5));
        p.addParameter(boolParameter("", 0));
        p.addParameter(makeChoiceParameter("dddd", "D", {"x", "y", "z"}, 0));
    };
    TestPlugin source;
    build(source);
    source.setPlain(0, 80);
    source.setPlain(1, 9);
    source.setPlain(2, 1);
    source.setPlain(3, 2);
    source.extraOut = {1, 2, 3, 4, 5};
    const std::vector<uint8_t> full = stateChunkOf(source);
    // Offsets just past each record, at 9 bytes plus the id length: 22, 33, 42 and 55. The whole
    // chunk is 55 + 4 + 5 = 64 bytes.
    const size_t recordEnds[] = {12 + 9 + 1, 12 + 9 + 1 + 9 + 2, 12 + 9 + 1 + 9 + 2 + 9,
                                 12 + 9 + 1 + 9 + 2 + 9 + 9 + 4};
    ASSERT_EQ(full.size(), recordEnds[3] + 4 + 5);

    for (size_t size = 0; size <= full.size(); ++size) {
        TestPlugin target;
        build(target);
        // For size 0 this is still a non-null pointer, so that round tests the size check and not
        // the null check.
        std::unique_ptr<uint8_t[]> block(new uint8_t[size]);
        std::memcpy(block.get(), full.data(), size);
        const bool ok = target.readStateChunk(block.get(), size);

        // Sizes 55 to 63 are accepted although the extra block is cut, and the extra bytes are
        // loaded at 64 alone.
        EXPECT_EQ(ok, size >= recordEnds[3]) << size;
        EXPECT_EQ(target.pendingReset.load(), ok) << size;
        EXPECT_EQ(target.extraLoads, size == full.size() ? 1 : 0) << size;
        for (int32_t i = 0; i < 4; ++i) {
            // A chunk cut inside its records changes nothing, not even the records before the cut.
            const bool applied = ok;
            const float expected =
                applied ? source.getNormalized(i)
                        : toNormalized(target.params[static_cast<size_t>(i)],
                                       target.params[static_cast<size_t>(i)].defaultValue);
            EXPECT_EQ(target.getNormalized(i), expected) << "size " << size << " parameter " << i;
        }
    }
}

TEST(ChunkTruncation, ALengthByteIsNotTrustedBeyondTheBytesLeft) {
    TestPlugin plugin;
    plugin.addParameter(floatParameter("a", 0, 1, 0));
    // Claims a 200-byte id with 4 bytes left.
    std::vector<uint8_t> chunk = ChunkBuilder(2, 1).bytes;
    chunk.insert(chunk.end(), {200, 'a', 0, 0, 0});
    // Copied to a block of the exact size, so that a sanitizer build would report an id read
    // running past the end.
    std::unique_ptr<uint8_t[]> block(new uint8_t[chunk.size()]);
    std::memcpy(block.get(), chunk.data(), chunk.size());
    EXPECT_FALSE(plugin.readStateChunk(block.get(), chunk.size()));
    // A count far above the records present.
    std::vector<uint8_t> many = ChunkBuilder(2, 0xffffffffu).record("a", 1, 1).bytes;
    EXPECT_FALSE(plugin.readStateChunk(many.data(), many.size()));
    // The one whole record holds 1, yet the parameter stays at 0: the claimed count has to be met
    // before a record is applied.
    EXPECT_EQ(plugin.getNormalized(0), 0.0f);
    EXPECT_FALSE(plugin.pendingReset.load());
}

// A fixed effect with one parameter of each kind, set away from its defaults; its chunk is
// committed as tests/data/params_chunk.bin and must read and rewrite identically on every target.
void buildFixture(TestPlugin& p) {
    // Ids, order and ranges determine the bytes of the committed file. After a change here the
    // file has to be written again, and the value table and the expected size below adjusted.
    p.addParameter(floatParameter("mix", 0, 100, 50));
    Parameter time = floatParameter("time", 0, 1000, 100);
    time.skew = 0.5f;
    p.addParameter(time);
    Parameter freq = floatParameter("freq", 1, 10000, 1000);
    freq.log = true;
    p.addParameter(freq);
    p.addParameter(intParameter("semi", -12, 12, 0));
    p.addParameter(boolParameter("on", 0));
    p.addParameter(makeChoiceParameter("div", "Division", tempoDivisionLabels(), 10));
    p.addParameter(floatParameter("", -1, 1, 0));
}

struct FixtureValue {
    float normalized;
    float plain;
};
// Values chosen so that the plain values are exact on every target (powf(10000, 0.5) is 100).
const FixtureValue kFixtureValues[] = {{0.375f, 37.5f},       {0.25f, 62.5f}, {0.5f, 100.0f},
                                       {5.0f / 24.0f, -7.0f}, {1.0f, 1.0f},   {0.5625f, 9.0f},
                                       {0.25f, -0.5f}};

void setFixtureValues(TestPlugin& p) {
    // Values pair with parameters by position, so the table must keep the order and number of
    // buildFixture.
    for (int32_t i = 0; i < 7; ++i) p.setNormalized(i, kFixtureValues[i].normalized);
}

const std::string kFixturePath = std::string(TAVIMOR_TEST_DATA) + "/params_chunk.bin";

// Regenerate with --gtest_also_run_disabled_tests --gtest_filter=*WriteFixture (native build).
TEST(ChunkFixture, DISABLED_WriteFixture) {
    // The DISABLED_ prefix makes googletest skip this in a normal run, so the committed file is
    // not overwritten by the code it is meant to check.
    TestPlugin p;
    buildFixture(p);
    setFixtureValues(p);
    const std::vector<uint8_t> chunk = stateChunkOf(p);
    // Binary mode matters: text mode on some platforms would translate bytes that look like line
    // ends.
    std::ofstream file(kFixturePath, std::ios::binary);
    file.write(reinterpret_cast<const char*>(chunk.data()),
               static_cast<std::streamsize>(chunk.size()));
    ASSERT_TRUE(file.good());
}

TEST(ChunkFixture, CommittedChunkReadsAndRewritesIdentically) {
    std::ifstream file(kFixturePath, std::ios::binary);
    ASSERT_TRUE(file.good()) << kFixturePath;
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                     std::istreambuf_iterator<char>());
    // Header, seven records of 9 fixed bytes, 20 bytes of ids and an empty extra block's length:
    // 99 bytes. A stale file of another size stops here with a clear failure.
    ASSERT_EQ(bytes.size(), 12u + 7 * 9 + (3 + 4 + 4 + 4 + 2 + 3 + 0) + 4);

    TestPlugin p;
    buildFixture(p);
    ASSERT_TRUE(p.readStateChunk(bytes.data(), bytes.size()));
    for (int32_t i = 0; i < 7; ++i) {
        EXPECT_EQ(bitsOf(p.getNormalized(i)), bitsOf(kFixtureValues[i].normalized)) << i;
        EXPECT_EQ(p.getPlain(i), kFixtureValues[i].plain) << i;
    }
    // Reading and rewriting alone could hide an error that cancels out, which is why the bits and
    // plain values are checked above and a directly set plug-in is compared below.
    EXPECT_EQ(stateChunkOf(p), bytes);

    // And a plug-in set directly writes the same bytes.
    TestPlugin direct;
    buildFixture(direct);
    setFixtureValues(direct);
    EXPECT_EQ(stateChunkOf(direct), bytes);
}

} // namespace
} // namespace kvo::testing
