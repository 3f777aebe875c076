#pragma once
// Images and photos of recent answers, held in memory only, each under an unguessable id
// (128 random bits as 32 hexadecimal digits). An image is gone after its lifetime, and the oldest
// go first when a new one would pass the memory budget. An id may be handed out before its image
// is ready (an answer goes out while its images are still being encoded): a fetch of it waits until
// the image is fulfilled. Safe to use from several threads.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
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
    // A ready image; nothing when the id is unknown, gone or not yet fulfilled.
    std::optional<StoredImage> get(const std::string& id, Clock::time_point now = Clock::now());

    // An id for an image whose bytes come later by fulfil(); empty when no random id could be drawn.
    // It counts against the budget from when it is fulfilled, and its lifetime runs from now.
    std::string reserve(std::string contentType, Clock::time_point now = Clock::now());
    // The reserved image's bytes, or nothing when it could not be made: the id is then forgotten.
    // Fetches waiting for it are answered, on the calling thread.
    void fulfil(const std::string& id, std::optional<std::vector<std::uint8_t>> bytes, Clock::time_point now = Clock::now());

    // Calls `deliver` with the image (nothing when it is unknown, gone, or could not be made): at
    // once when it is ready, else from fulfil(), or when it expires or leaves for the budget first.
    using Delivery = std::function<void(std::optional<StoredImage>)>;
    void fetch(const std::string& id, Delivery deliver, Clock::time_point now = Clock::now());

    // Forgets the image at once (a page that has shown it); a fetch waiting for it gets nothing, and
    // its encoding, when it ends, finds no one to give it to. False when the id is unknown or gone.
    bool remove(const std::string& id, Clock::time_point now = Clock::now());

    std::size_t bytes() const;
    std::size_t count() const;

private:
    struct Entry {
        std::string id;
        StoredImage image;  // bytes empty until fulfilled
        Clock::time_point expires;
        std::vector<Delivery> waiting;
    };
    // Fetches left without an image are collected into `unanswered`, to be answered once the lock
    // is released (a delivery may call back into the store).
    void dropExpired(Clock::time_point now, std::vector<Delivery>& unanswered);
    void dropOldest(std::vector<Delivery>& unanswered);
    static void answer(std::vector<Delivery>& deliveries, const std::optional<StoredImage>& image);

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
