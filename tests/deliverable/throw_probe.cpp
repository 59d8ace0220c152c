// A library linked like the plug-in, that throws inside itself the ways the plug-in's code can:
// the runtime's container checks and an exception crossing frames with cleanups. Loaded by
// runtime_test.cpp, since only a separate library shows whether its own unwinder finds its frames.
#include <array>
#include <cstddef>
#include <exception>
#include <string>
#include <vector>

namespace {

int cleanups = 0;

struct Cleanup {
    ~Cleanup() { ++cleanups; }
};

[[gnu::noinline]] void throwDeep(int depth) {
    Cleanup cleanup;
    if (depth == 0) throw 42;
    throwDeep(depth - 1);
}

std::string message;

} // namespace

// Answers what() of the exception caught, or a description of what went wrong.
extern "C" [[gnu::visibility("default")]] const char* tavimor_throw_probe(int kind) noexcept {
    try {
        switch (kind) {
        case 0: {
            std::vector<float> values;
            values.reserve(values.max_size() + 1);
            break;
        }
        case 1: {
            std::array<int, 4> values{};
            volatile std::size_t index = 4;
            static_cast<void>(values.at(index));
            break;
        }
        case 2: {
            std::string text;
            text.append(text.max_size() + 1, 'x');
            break;
        }
        case 3:
            cleanups = 0;
            throwDeep(5);
            break;
        default:
            return "unknown kind";
        }
        return "no throw";
    } catch (const std::exception& failure) {
        message = failure.what();
    } catch (int value) {
        message = "int " + std::to_string(value) + " after " + std::to_string(cleanups);
    }
    return message.c_str();
}
