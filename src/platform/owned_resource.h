#pragma once

#include <string>
#include <utility>

namespace tessam::platform {

// Something the system has open for the process (a descriptor, a handle),
// closed when it goes out of scope unless it was handed on. `Traits` says
// which value means none, and how one is closed: `close(value, error)`,
// false with the system's words when that failed, or when there was none.
template <typename Traits> class OwnedResource {
public:
    using Value = typename Traits::Value;

    OwnedResource() = default;
    explicit OwnedResource(Value value) : value_(value) {}
    OwnedResource(OwnedResource&& other) noexcept : value_(other.release()) {}
    OwnedResource& operator=(OwnedResource&& other) noexcept {
        reset(other.release());
        return *this;
    }
    OwnedResource(const OwnedResource&) = delete;
    OwnedResource& operator=(const OwnedResource&) = delete;
    ~OwnedResource() { reset(); }

    Value get() const { return value_; }
    bool valid() const { return value_ != Traits::none(); }
    Value release() { return std::exchange(value_, Traits::none()); }
    void reset(Value value = Traits::none()) {
        if (valid()) {
            std::string ignored;
            Traits::close(value_, ignored);
        }
        value_ = value;
    }
    // Closes it now, for a caller that wants to know how that went. It goes
    // whatever the answer.
    bool close(std::string& error) { return Traits::close(release(), error); }

private:
    Value value_ = Traits::none();
};

} // namespace tessam::platform
