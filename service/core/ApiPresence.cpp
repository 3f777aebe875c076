// Card presence and the broadcast to event clients: the looks of the presence watch run on each
// device's worker, between its jobs; the watch's clock calls in from the io_context's thread, jobs
// announce their own cards from their workers.
#include "ApiDevice.h"

#include <boost/asio/post.hpp>

#include <chrono>
#include <mutex>

namespace service {

using nlohmann::json;

void Api::setBroadcast(const void* owner, Emit broadcast) {
    std::lock_guard lock(broadcastMutex_);
    broadcastOwner_ = owner;
    broadcast_ = std::move(broadcast);
}

void Api::clearBroadcast(const void* owner) {
    std::lock_guard lock(broadcastMutex_);
    if (broadcastOwner_ != owner) return;
    broadcastOwner_ = nullptr;
    broadcast_ = {};
}

void Api::broadcast(const std::string& message) {
    std::lock_guard lock(broadcastMutex_);
    if (broadcast_) broadcast_(message);
}

namespace {

std::string presenceEvent(int device, bool present) {
    return json{{"event", present ? "card-present" : "card-removed"}, {"device", device}}.dump();
}

} // namespace

void Api::cardPresence(int number, bool present) {
    if (Device* found = device(number)) found->presence.store(present ? Device::Present : Device::Absent);
    broadcast(presenceEvent(number, present));
}

void Api::watchPresence() {
    if (!sdk_.loaded()) return;
    // Devices plugged in or unplugged are found by enumerating now and then, on the enumeration's
    // own worker (an SDK call that may wait for a device's lock).
    const auto now = std::chrono::steady_clock::now();
    if (settings_.enumerationPeriod.count() > 0 && now - lastEnumeration_ >= settings_.enumerationPeriod &&
        !enumerationQueued_.exchange(true)) {
        lastEnumeration_ = now;
        boost::asio::post(*enumerationWorker_, [this] {
            enumerationQueued_.store(false);
            enumerate();
        });
    }
    for (const auto& [listed, found] : allDevices()) {
        const int number = listed;
        Device* device = found;
        // A device with a job, or with a look still waiting for its worker, is left alone.
        if (device->busy.load() || device->lookQueued.exchange(true)) continue;
        boost::asio::post(device->worker, [this, device, number] {
            device->lookQueued.store(false);
            if (!device->busy.load()) lookForCard(*device, number);
        });
    }
}

void Api::lookForCard(Device& device, int number) {
    if (!device.open) {
        if (sdk_.OpenConnection(number) != 0) {
            sdk_.CloseConnection(number);
            return;
        }
        device.open = true;
    }
    const int code = sdk_.CheckHaveIdCard(number, 0);
    int now;
    if (code == 0) now = Device::Present;
    else if (code == 6) now = Device::Absent;  // no card within the (zero) wait
    else {
        // Port lost, power off, not open: the next look opens the device afresh.
        if (code == 2 || code == 4 || code == 22) device.open = false;
        return;
    }
    const int before = device.presence.exchange(now);
    // A device that had no card from the start has nothing to announce.
    if (before == now || (before == Device::Unknown && now == Device::Absent)) return;
    broadcast(presenceEvent(number, now == Device::Present));
}

void Api::endPresenceWatch() {
    for (const auto& [listed, found] : allDevices()) {
        const int number = listed;
        Device* device = found;
        boost::asio::post(device->worker, [this, device, number] {
            if (device->open && !device->busy.load()) sdk_.CloseConnection(number);
            device->open = false;
            device->presence.store(Device::Unknown);
        });
    }
}

std::vector<int> Api::devicesWithCard() const {
    std::vector<int> numbers;
    for (auto [number, device] : allDevices())
        if (device->presence.load() == Device::Present) numbers.push_back(number);
    return numbers;
}

} // namespace service
