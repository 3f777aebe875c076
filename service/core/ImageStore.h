#pragma once
// Images and photos of recent answers, held in memory only, each under an unguessable id
// (128 random bits as 32 hexadecimal digits). An image is gone after its lifetime, and the oldest
// go first when a new one would pass the memory budget. Safe to use from several threads.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace service {

struct StoredImage {
    std::shared_ptr<const std::vector<std::uint8_t>> bytes;
    std::string contentType;
};

class ImageStore {
public:
    using Clock = std::chrono::steady_clock;

    ImageStore(std::chrono::seconds lifetime, std::size_t budgetBytes) : lifetime_(lifetime), budget_(budgetBytes) {}

    // The new image's id; empty when the image alone is above the budget or no random id could
    // be drawn.
    std::string put(std::vector<std::uint8_t> bytes, std::string contentType, Clock::time_point now = Clock::now());
    std::optional<StoredImage> get(const std::string& id, Clock::time_point now = Clock::now());

    std::size_t bytes() const;
    std::size_t count() const;

private:
    struct Entry {
        std::string id;
        StoredImage image;
        Clock::time_point expires;
    };
    void dropExpired(Clock::time_point now);
    void dropOldest();

    const std::chrono::seconds lifetime_;
    const std::size_t budget_;
    mutable std::mutex mutex_;
    std::list<Entry> entries_;  // oldest first
    std::unordered_map<std::string, std::list<Entry>::iterator> byId_;
    std::size_t bytes_ = 0;
};

// 128 bits from the system's random source as 32 lower-case hexadecimal digits; empty when the
// source fails.
std::string randomId();

} // namespace service
