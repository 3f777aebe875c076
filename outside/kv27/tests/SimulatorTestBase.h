#pragma once
// The base of the tests that drive the simulator through its entry points: a fresh SDK folder for
// each test, filled with the scenario and settings the test writes.

#include "SdkFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace kv27test {

class SimulatorTest : public testing::Test {
  protected:
    void SetUp() override;

    // Writes the scenario and Configure.ini, then loads the SDK (a test fails when it cannot).
    void start(const std::string& scenario, const std::string& configure = "");

    const Sdk& sdk() const { return folder_->sdk(); }
    const SimulatorFolder& folder() const { return *folder_; }

    // Open, and the card of the slot found.
    void openWithCard(int dev = 1);
    // Check, scan and eject to the re-recognition position: the demo program's card cycle.
    ScannedImages scanCard(int dev = 1);

  private:
    std::unique_ptr<SimulatorFolder> folder_;
};

// "[section]\nkey = value\n..." from a list of lines.
std::string lines(std::initializer_list<const char*> text);

} // namespace kv27test
