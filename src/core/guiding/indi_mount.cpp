#include "core/guiding/indi_mount.h"

// Stand-in until the INDI client is written: every operation fails with a message.
namespace {

class UnavailableMount : public TelescopeMount {
 public:
  bool Connect() override { return Fail(); }
  bool IsConnected() const override { return false; }
  bool ReadPosition(double&, double&) override { return Fail(); }
  bool SlewAndWait(double, double) override { return Fail(); }
  bool SlewAsync(double, double) override { return Fail(); }
  void Disconnect() override {}

 private:
  bool Fail() {
    error_ = "INDI mounts are not available yet";
    return false;
  }
};

}  // namespace

std::unique_ptr<TelescopeMount> MakeIndiMount(const IndiAddress&, const Reporter&) {
  return std::make_unique<UnavailableMount>();
}

bool ListIndiTelescopes(const std::string&, int, std::vector<std::string>&, std::string& error) {
  error = "INDI mounts are not available yet";
  return false;
}
