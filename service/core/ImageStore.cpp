/*
 * Keeps images in a list ordered by age, with a map from id to list position, and answers fetches
 * for images that are still being made. An id starts as an entry without bytes; fulfil() gives it
 * bytes or drops it, and fetches that came in between wait inside the entry. The list, the map and
 * the byte total change together under one mutex. The calls that take a time first drop what has
 * expired, gather the fetches this leaves unanswered, and call them back after the lock is
 * released.
 */
#include "ImageStore.h"

#include "platform/SystemRandom.h"

#include <algorithm>

namespace service {

// Each byte gives two digits, high half first: 0xA7 becomes "a7". Leading zeros are kept, so an id
// has 32 characters whatever the bits.
std::string randomId() {
    unsigned char bits[16];
    if (!platform::systemRandomBytes(bits, sizeof bits)) return {};
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string id;
    for (unsigned char byte : bits) {
        id += kDigits[byte >> 4];
        id += kDigits[byte & 15];
    }
    return id;
}

// The size is checked before an id is reserved, so an oversized image leaves no entry behind. Both
// steps use the same time.
std::string ImageStore::put(std::vector<std::uint8_t> bytes, std::string contentType, Clock::time_point now) {
    if (bytes.size() > budget_) return {};
    const std::string id = reserve(std::move(contentType), now);
    if (!id.empty()) fulfil(id, std::move(bytes), now);
    return id;
}

std::string ImageStore::reserve(std::string contentType, Clock::time_point now) {
    std::string id = randomId();
    if (id.empty()) return {};
    std::vector<Delivery> unanswered;
    {
        std::lock_guard lock(mutex_);
        dropExpired(now, unanswered);
        entries_.push_back(Entry{id, {nullptr, std::move(contentType)}, now + lifetime_, {}});
        // List iterators stay valid while other entries come and go, which is what lets the map
        // hold them.
        byId_[id] = std::prev(entries_.end());
    }
    answer(unanswered, std::nullopt);
    return id;
}

void ImageStore::fulfil(const std::string& id, std::optional<std::vector<std::uint8_t>> bytes, Clock::time_point now) {
    std::vector<Delivery> unanswered, waiting;
    std::optional<StoredImage> image;
    {
        std::lock_guard lock(mutex_);
        dropExpired(now, unanswered);
        const auto found = byId_.find(id);
        // An id that has expired, was removed or already has its bytes is left as it is, and the
        // bytes passed in are discarded.
        if (found != byId_.end() && !found->second->image.bytes) {
            const auto entry = found->second;
            waiting.swap(entry->waiting);
            if (!bytes || bytes->size() > budget_) {
                byId_.erase(found);
                entries_.erase(entry);
            } else {
                // The oldest other images make room; this one, however old, stays.
                while (bytes_ + bytes->size() > budget_) {
                    // Entries still without bytes are passed over: dropping them would free
                    // nothing. With a budget of 100, images of 60 and 30 held and a new one of 50,
                    // the 60 goes (30 + 50 = 80) and the 30 stays.
                    auto oldest = std::find_if(entries_.begin(), entries_.end(),
                                               [&](const Entry& e) { return e.image.bytes && &e != &*entry; });
                    if (oldest == entries_.end()) break;
                    bytes_ -= oldest->image.bytes->size();
                    byId_.erase(oldest->id);
                    entries_.erase(oldest);
                }
                // The size is added before the bytes are moved out of the argument.
                bytes_ += bytes->size();
                entry->image.bytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes));
                // The copy shares the bytes through their pointer, so a reader can go on using
                // them after the entry is dropped.
                image = entry->image;
            }
        }
    }
    answer(unanswered, std::nullopt);
    answer(waiting, image);
}

std::optional<StoredImage> ImageStore::get(const std::string& id, Clock::time_point now) {
    std::vector<Delivery> unanswered;
    std::optional<StoredImage> image;
    {
        std::lock_guard lock(mutex_);
        dropExpired(now, unanswered);
        const auto found = byId_.find(id);
        if (found != byId_.end() && found->second->image.bytes) image = found->second->image;
    }
    answer(unanswered, std::nullopt);
    return image;
}

// Ends in one of three ways: the callback is stored in the entry of an unfulfilled id, called with
// the image, or called with nothing for an unknown id.
void ImageStore::fetch(const std::string& id, Delivery deliver, Clock::time_point now) {
    std::vector<Delivery> unanswered;
    std::optional<StoredImage> image;
    {
        std::lock_guard lock(mutex_);
        dropExpired(now, unanswered);
        const auto found = byId_.find(id);
        if (found != byId_.end()) {
            if (!found->second->image.bytes) {
                found->second->waiting.push_back(std::move(deliver));
                // A moved-from std::function may still test as set; clearing it keeps the call
                // below from answering a fetch that is now waiting.
                deliver = nullptr;
            } else {
                image = found->second->image;
            }
        }
    }
    answer(unanswered, std::nullopt);
    if (deliver) deliver(std::move(image));
}

bool ImageStore::remove(const std::string& id, Clock::time_point now) {
    std::vector<Delivery> unanswered;
    bool removed = false;
    {
        std::lock_guard lock(mutex_);
        dropExpired(now, unanswered);
        const auto found = byId_.find(id);
        if (found != byId_.end()) {
            const auto entry = found->second;
            if (entry->image.bytes) bytes_ -= entry->image.bytes->size();
            // Fetches waiting for the removed id join the expired ones, since both are answered
            // with nothing.
            for (Delivery& d : entry->waiting) unanswered.push_back(std::move(d));
            byId_.erase(found);
            entries_.erase(entry);
            removed = true;
        }
    }
    answer(unanswered, std::nullopt);
    return removed;
}

std::size_t ImageStore::bytes() const {
    std::lock_guard lock(mutex_);
    return bytes_;
}

// Counts reserved ids too, whereas bytes() grows only when they are fulfilled.
std::size_t ImageStore::count() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

void ImageStore::dropExpired(Clock::time_point now, std::vector<Delivery>& unanswered) {
    // Lifetimes are equal, so the oldest entries expire first.
    while (!entries_.empty() && entries_.front().expires <= now) dropOldest(unanswered);
}

// Needs the lock held and a list that is not empty.
void ImageStore::dropOldest(std::vector<Delivery>& unanswered) {
    Entry& oldest = entries_.front();
    if (oldest.image.bytes) bytes_ -= oldest.image.bytes->size();
    for (Delivery& d : oldest.waiting) unanswered.push_back(std::move(d));
    // The map entry goes first, because the id is read from the list entry that the next line
    // destroys.
    byId_.erase(oldest.id);
    entries_.pop_front();
}

void ImageStore::answer(std::vector<Delivery>& deliveries, const std::optional<StoredImage>& image) {
    for (Delivery& deliver : deliveries) deliver(image);
    deliveries.clear();
}

} // namespace service
