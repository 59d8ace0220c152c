// The time port's reader on its own: what a host's sequence says reaches the transport, and what a
// broken one says is passed over without a read outside the sequence.
#include "host/lv2/atom.h"
#include "lv2_host.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace lv2test;

// Builds a host's sequence by hand and runs the time port's reader over it. map has to stay
// declared ahead of sequence and urids: members are initialised in declaration order, and both of
// those are built from it.
struct Reader {
    Reader() : sequence(map), urids(kvo::lv2::mapUrids(map.map)) {}
    // Starts from a fresh Transport, so a field the reader leaves alone shows its default, such as
    // the tempo of 120 that the cases below expect. The run is 64 frames unless a test says
    // otherwise.
    kvo::Transport read(uint32_t frames = 64) {
        kvo::Transport transport;
        kvo::lv2::readTransport(sequence.data(), frames, urids, transport);
        return transport;
    }
    // Returns eight bytes whatever the type: a Float or an Int fills the first four and leaves the
    // rest zero. A type without a branch of its own, Bool included, is written as a double.
    std::vector<uint8_t> number(const char* type, double value) {
        std::vector<uint8_t> bytes(8);
        if (std::strcmp(type, LV2_ATOM__Float) == 0) {
            const float f = static_cast<float>(value);
            std::memcpy(bytes.data(), &f, 4);
        } else if (std::strcmp(type, LV2_ATOM__Int) == 0) {
            const int32_t i = static_cast<int32_t>(value);
            std::memcpy(bytes.data(), &i, 4);
        } else if (std::strcmp(type, LV2_ATOM__Long) == 0) {
            const int64_t l = static_cast<int64_t>(value);
            std::memcpy(bytes.data(), &l, 8);
        } else {
            std::memcpy(bytes.data(), &value, 8);
        }
        return bytes;
    }
    // A time:Position (or `otype`) with one tempo property of the given atom type and size.
    void tempoObject(int64_t frames, const char* type, uint32_t valueSize, double bpm,
                     const char* otype = LV2_TIME__Position) {
        // An object body opens with its id, left 0 here, and then its type at byte 4.
        std::vector<uint8_t> body(8, 0);
        const uint32_t objectType = map.id(otype);
        std::memcpy(&body[4], &objectType, 4);
        // The fields of an LV2 property in order: key, context, then the size and type of the
        // value's atom.
        const uint32_t header[4] = {map.id(LV2_TIME__beatsPerMinute), 0, valueSize, map.id(type)};
        const auto* raw = reinterpret_cast<const uint8_t*>(header);
        body.insert(body.end(), raw, raw + sizeof header);
        const std::vector<uint8_t> value = number(type, bpm);
        // Eight value bytes follow even when valueSize says 4. A Double declared as 4 bytes is
        // thus turned down for its declared size, not because its bytes are absent.
        body.insert(body.end(), value.begin(), value.end());
        sequence.event(frames, map.id(LV2_ATOM__Object), body, static_cast<uint32_t>(body.size()));
    }

    UridMap map;
    Sequence sequence;
    kvo::lv2::Urids urids;
};

// The run covers frames 0 to 63, so a stamp of 63 counts while 64 and -1 do not. Taking a position
// and taking its tempo are separate results: an unusable value still sets hasTimeInfo but leaves
// the tempo at 120.
TEST(Lv2Sequence, TakesTheTempoOfValidPositionsAndPassesOverTheRest) {
    const struct {
        const char* what;
        std::function<void(Reader&)> build;
        double tempo;
        bool position; // a time:Position was taken, whatever of it was usable
    } cases[] = {
        {"empty", [](Reader&) {}, 120.0, false},
        {"a double", [](Reader& r) { r.sequence.tempo(0, 90.0); }, 90.0, true},
        {"a float", [](Reader& r) { r.tempoObject(3, LV2_ATOM__Float, 4, 100.0); }, 100.0, true},
        {"an int", [](Reader& r) { r.tempoObject(3, LV2_ATOM__Int, 4, 132.0); }, 132.0, true},
        {"a long", [](Reader& r) { r.tempoObject(3, LV2_ATOM__Long, 8, 60.0); }, 60.0, true},
        {"the last of two",
         [](Reader& r) {
             r.sequence.tempo(0, 90.0);
             r.sequence.tempo(10, 140.0);
         },
         140.0, true},
        {"at the run's last frame", [](Reader& r) { r.sequence.tempo(63, 90.0); }, 90.0, true},
        {"past the run's end", [](Reader& r) { r.sequence.tempo(64, 90.0); }, 120.0, false},
        {"before the run", [](Reader& r) { r.sequence.tempo(-1, 90.0); }, 120.0, false},
        {"a value too short for its type",
         [](Reader& r) { r.tempoObject(0, LV2_ATOM__Double, 4, 90.0); }, 120.0, true},
        {"a value of an unknown type", [](Reader& r) { r.tempoObject(0, LV2_ATOM__Bool, 8, 90.0); },
         120.0, true},
        {"an object of another type",
         [](Reader& r) { r.tempoObject(0, LV2_ATOM__Double, 8, 90.0, LV2_TIME__Rate); }, 120.0,
         false},
        {"an unknown event type, then a position",
         [](Reader& r) {
             // The reader has to step over this event by its size to reach the position behind it.
             r.sequence.event(0, r.map.id(LV2_ATOM__Int), {1, 2, 3, 4}, 4);
             r.sequence.tempo(1, 90.0);
         },
         90.0, true},
        // The host's number as it is; the effect decides what it means.
        {"a zero tempo", [](Reader& r) { r.sequence.tempo(0, 0.0); }, 0.0, true},
        {"an infinite tempo", [](Reader& r) { r.sequence.tempo(0, INFINITY); }, INFINITY, true},
        {"a tempo of 1500", [](Reader& r) { r.sequence.tempo(0, 1500.0); }, 1500.0, true},
        {"the unit left as garbage",
         [](Reader& r) {
             r.sequence.clear(0xdeadbeefu);
             r.sequence.tempo(0, 90.0);
         },
         90.0, true},
        {"an event body past the sequence",
         [](Reader& r) {
             // Only 16 bytes of body exist, but the event declares 4000, so its stated end lies
             // beyond the sequence.
             r.sequence.event(0, r.map.id(LV2_ATOM__Object), std::vector<uint8_t>(16, 0), 4000);
         },
         120.0, false},
        {"a position cut off by the sequence's size",
         [](Reader& r) {
             r.sequence.tempo(0, 90.0);
             // An atom's size leaves out its own 8-byte header, which accounts for the first 8.
             // The second 8 puts the declared end inside the position.
             r.sequence.declareSize(static_cast<uint32_t>(r.sequence.bytes.size() - 8 - 8));
         },
         120.0, false},
        {"a sequence too short for its header", [](Reader& r) { r.sequence.declareSize(4); }, 120.0,
         false},
        {"beat time stamps",
         [](Reader& r) {
             // Under this unit the stamps count beats, not frames, so they can't be compared with
             // the run's length and the position is passed over.
             r.sequence.clear(r.map.id(LV2_ATOM__beatTime));
             r.sequence.tempo(0, 90.0);
         },
         120.0, false},
    };
    for (const auto& c : cases) {
        // A new reader for each case, so no event or unit carries over from the one before.
        Reader reader;
        c.build(reader);
        const kvo::Transport transport = reader.read();
        EXPECT_EQ(transport.tempo, c.tempo) << c.what;
        EXPECT_EQ(transport.hasTimeInfo, c.position) << c.what;
    }
}

// Whatever the sequence's unit says but beats: a host may leave it 0 or uninitialised.
TEST(Lv2Sequence, APositionSetsTransportSignatureAndQuarterNotes) {
    for (const uint32_t unit : {0u, 0xdeadbeefu}) {
        Reader reader;
        reader.sequence.clear(unit);
        reader.sequence.position(0, {{LV2_TIME__speed, 1.0},
                                     {LV2_TIME__bar, 2.0},
                                     {LV2_TIME__barBeat, 1.5},
                                     {LV2_TIME__beatsPerBar, 6.0},
                                     {LV2_TIME__beatUnit, 8.0},
                                     {LV2_TIME__frame, 96000.0}});
        const kvo::Transport t = reader.read();
        EXPECT_TRUE(t.isPlaying) << unit;
        EXPECT_EQ(t.timeSigNumerator, 6) << unit;
        EXPECT_EQ(t.timeSigDenominator, 8) << unit;
        EXPECT_TRUE(t.ppqValid) << unit;
        EXPECT_EQ(t.barStartPosition, 6.0) << unit; // two bars of six eighths
        // The bar starts at 2 * 6 = 12 eighths, which is 12 * 4 / 8 = 6 quarter notes. The 1.5
        // beats into the bar are eighths too and add 0.75.
        EXPECT_EQ(t.ppqPosition, 6.75) << unit;
        EXPECT_EQ(t.samplePosition, 96000.0) << unit;
        // The position carries no beatsPerMinute, so the default tempo stays and is marked as not
        // given by the host.
        EXPECT_FALSE(t.tempoValid) << unit;
        EXPECT_EQ(t.tempo, 120.0) << unit;
    }
}

} // namespace
