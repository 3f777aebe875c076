#include "ImageStore.h"

#include <sys/random.h>

namespace service {

std::string randomId() {
    unsigned char bits[16];
    std::size_t got = 0;
    while (got < sizeof bits) {
        const ssize_t n = getrandom(bits + got, sizeof bits - got, 0);
        if (n <= 0) return {};
        got += static_cast<std::size_t>(n);
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string id;
    for (unsigned char byte : bits) {
        id += kDigits[byte >> 4];
        id += kDigits[byte & 15];
    }
    return id;
}

std::string ImageStore::put(std::vector<std::uint8_t> bytes, std::string contentType, Clock::time_point now) {
    if (bytes.size() > budget_) return {};
    std::string id = randomId();
    if (id.empty()) return {};
    std::lock_guard lock(mutex_);
    dropExpired(now);
    while (!entries_.empty() && bytes_ + bytes.size() > budget_) dropOldest();
    bytes_ += bytes.size();
    entries_.push_back(Entry{id, {std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes)), std::move(contentType)},
                             now + lifetime_});
    byId_[id] = std::prev(entries_.end());
    return id;
}

std::optional<StoredImage> ImageStore::get(const std::string& id, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    dropExpired(now);
    const auto found = byId_.find(id);
    if (found == byId_.end()) return std::nullopt;
    return found->second->image;
}

std::size_t ImageStore::bytes() const {
    std::lock_guard lock(mutex_);
    return bytes_;
}

std::size_t ImageStore::count() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

void ImageStore::dropExpired(Clock::time_point now) {
    // Lifetimes are equal, so the oldest entries expire first.
    while (!entries_.empty() && entries_.front().expires <= now) dropOldest();
}

void ImageStore::dropOldest() {
    bytes_ -= entries_.front().image.bytes->size();
    byId_.erase(entries_.front().id);
    entries_.pop_front();
}

} // namespace service
