#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tarvish::testing {

// One client as a load worker drives it, through the C++ class or through the C interface.
// Raw calls give the response text unchanged; a C function's neutral NULL comes back as
// kNoText, so it can never pass for a reply.
class LoadClient {
 public:
  static constexpr const char* kNoText = "(no text: the call failed)";

  virtual ~LoadClient() = default;

  virtual std::string Execute(const std::string& command, const std::vector<std::string>& args) = 0;
  virtual std::string Flush() = 0;
  virtual void SetPipeline(bool enabled, std::int32_t batchSize) = 0;
  virtual std::int32_t Queued() = 0;
  // Whether lines left in the queue when pipeline mode is switched off wait for the next
  // command (the C++ class) instead of going out at once with their reply dropped (the C
  // interface).
  virtual bool QueueOutlivesPipelineMode() const = 0;

  // Typed operations; the empty text stands for a missing value.
  virtual bool Set(const std::string& key, const std::string& value) = 0;
  virtual std::string Get(const std::string& key) = 0;
  virtual std::int32_t RightPush(const std::string& key, const std::string& value) = 0;
  virtual bool HashSet(const std::string& key, const std::string& field,
                       const std::string& value) = 0;
  virtual std::int32_t Delete(const std::string& key) = 0;
};

// Both connect to 127.0.0.1:port and throw std::runtime_error when they cannot.
std::unique_ptr<LoadClient> MakeClassClient(std::uint16_t port);
std::unique_ptr<LoadClient> MakeNativeClient(std::uint16_t port);

}  // namespace tarvish::testing
