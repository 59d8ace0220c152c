// The C++ runtime's throw helpers, linked into the plug-in libraries in place of the runtime's own.
// Its own copy builds std::logic_error and friends from a copy-on-write string, and the object file
// that string lives in also carries std::random_device, which asks glibc 2.36 for arc4random. Every
// host-facing function catches everything, so the exception's type never matters past the throw;
// one of our own that keeps the message is enough.
//
// Written without the runtime's header, whose declarations are visible by default, so that these
// can be hidden: a host that loaded the shared runtime first would otherwise answer our calls
// with its own copies.
#include <exception>
#include <new>
#include <typeinfo>

namespace {

class RuntimeFailure final : public std::exception {
public:
    explicit RuntimeFailure(const char* message) noexcept : message_(message) {}
    const char* what() const noexcept override { return message_ ? message_ : "runtime failure"; }

private:
    const char* message_; // the runtime passes string literals
};

} // namespace

#pragma GCC visibility push(hidden)
namespace std {

[[noreturn]] void __throw_bad_exception() {
    throw bad_exception();
}
[[noreturn]] void __throw_bad_alloc() {
    throw bad_alloc();
}
[[noreturn]] void __throw_bad_array_new_length() {
    throw bad_array_new_length();
}
[[noreturn]] void __throw_bad_cast() {
    throw bad_cast();
}
[[noreturn]] void __throw_bad_typeid() {
    throw bad_typeid();
}
[[noreturn]] void __throw_logic_error(const char* message) {
    throw RuntimeFailure(message);
}
[[noreturn]] void __throw_domain_error(const char* message) {
    throw RuntimeFailure(message);
}
[[noreturn]] void __throw_invalid_argument(const char* message) {
    throw RuntimeFailure(message);
}
[[noreturn]] void __throw_length_error(const char* message) {
    throw RuntimeFailure(message);
}
[[noreturn]] void __throw_out_of_range(const char* message) {
    throw RuntimeFailure(message);
}
// The arguments are dropped: formatting them is what the runtime's copy needs a buffer for.
[[noreturn]] void __throw_out_of_range_fmt(const char* format, ...) {
    throw RuntimeFailure(format);
}
[[noreturn]] void __throw_runtime_error(const char* message) {
    throw RuntimeFailure(message);
}
[[noreturn]] void __throw_range_error(const char* message) {
    throw RuntimeFailure(message);
}
[[noreturn]] void __throw_overflow_error(const char* message) {
    throw RuntimeFailure(message);
}
[[noreturn]] void __throw_underflow_error(const char* message) {
    throw RuntimeFailure(message);
}

} // namespace std
#pragma GCC visibility pop
