// Realtime (MQTT) messages as the client receives them: the input's first
// line is the topic after the product domain ("/registerack", "/specify",
// "/broadcast", "reconnect2_ack", ...), the rest the payload.
#include <memory>
#include <string>

#include "QNPushServer/LumaraClient.h"
#include "QNPushServer/QNPushConfig.h"
#include "platform/sys/MainLoop.h"
#include "tests/fuzz/AppFuzz.h"

namespace {

struct QuietDelegate : LumaraDelegate {
  void lumaraClientDidConnect(LumaraClient&, bool) override {}
  void lumaraClientDidRegisterDeviceResponse(LumaraClient&, unsigned) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::UseScratchHome();
  static const auto delegate = std::make_shared<QuietDelegate>();
  static const auto client = LumaraClient::create(delegate, std::nullopt, QNPushConfig::productDomain(),
                                                  QNPushConfig::productKey(), std::string("a1b2c3"));
  if (!client) return 0;
  auto [path, payload] = fuzz::FirstLineAndRest(data, size);
  client->mosquittoClientDidReceiveMessage(*client->mosClient(),
                                           MosquittoMessage(client->domain() + path, payload, 1));
  sys::MainLoop::shared().runUntilIdle();
  return 0;
}
