/*
 * Adapts two ways of calling the same client, the C++ class and the C interface, to the one
 * LoadClient interface, so that a load worker can run the same command mix and reply checks
 * through either. Each adapter opens its connection on construction and ends it in its destructor.
 * Calls are passed straight on without retries or locks. Texts that the C functions hand out go
 * through one helper, which turns them into owned strings.
 */
#include "LoadClients.h"

#include <stdexcept>
#include <string_view>

#include <tarvish.h>
#include <tarvish/TarvishClient.h>

namespace tarvish::testing {
namespace {

class ClassClient final : public LoadClient {
 public:
  explicit ClassClient(std::uint16_t port) : client_("127.0.0.1", port) {}
  ~ClassClient() override { client_.Dispose(); }

  std::string Execute(const std::string& command, const std::vector<std::string>& args) override {
    return client_.ExecuteCommand(command, std::span<const std::string>(args));
  }
  std::string Flush() override { return client_.ProcessCommandQueue(); }
  // The batch size goes first, so that it is already in place when pipeline mode starts.
  void SetPipeline(bool enabled, std::int32_t batchSize) override {
    client_.SetBatchSize(batchSize);
    client_.SetPipelineMode(enabled);
  }
  // Workers read this after a pipelined Execute: above 0 the text must be +QUEUED, at 0 it holds
  // the replies of the whole batch.
  std::int32_t Queued() override { return client_.GetQueuedCommandCount(); }
  bool QueueOutlivesPipelineMode() const override { return true; }

  bool Set(const std::string& key, const std::string& value) override {
    return client_.StringSet(key, value);
  }
  std::string Get(const std::string& key) override { return client_.StringGet(key); }
  std::int32_t RightPush(const std::string& key, const std::string& value) override {
    return client_.ListRightPush(key, {std::string_view(value)});
  }
  bool HashSet(const std::string& key, const std::string& field,
               const std::string& value) override {
    return client_.HashSet(key, field, value);
  }
  std::int32_t Delete(const std::string& key) override { return client_.Delete(key); }

 private:
  TarvishClient client_;
};

// Takes a result string of the C interface, frees it.
std::string Take(char* text) {
  // NULL becomes a visible marker, since the empty text already stands for a missing value in Get.
  if (text == nullptr) return LoadClient::kNoText;
  // The copy must come before the free, and ends at the first NUL byte.
  std::string taken(text);
  NativeFreeString(text);
  return taken;
}

class NativeClient final : public LoadClient {
 public:
  explicit NativeClient(std::uint16_t port) : handle_(CreateClient("127.0.0.1", port)) {
    // A throwing constructor skips the destructor, so DestroyClient never gets a null handle from
    // here.
    if (handle_ == nullptr) throw std::runtime_error("CreateClient failed");
  }
  ~NativeClient() override { DestroyClient(handle_); }
  // A copy would share handle_ and destroy it a second time.
  NativeClient(const NativeClient&) = delete;
  NativeClient& operator=(const NativeClient&) = delete;

  // The C function takes the arguments as one text of blank-separated words.
  std::string Execute(const std::string& command, const std::vector<std::string>& args) override {
    std::string words;
    // {"t0:hash", "f3", "h0.7"} becomes "t0:hash f3 h0.7". An argument holding a blank would
    // arrive as several words, so raw commands must use blank-free arguments.
    for (const std::string& arg : args) words += (words.empty() ? "" : " ") + arg;
    return Take(NativeExecuteCommand(handle_, command.c_str(), words.c_str()));
  }
  std::string Flush() override { return Take(NativeFlushPipeline(handle_)); }
  void SetPipeline(bool enabled, std::int32_t batchSize) override {
    NativeSetBatchSize(handle_, batchSize);
    NativeSetPipelineMode(handle_, enabled);
  }
  std::int32_t Queued() override { return NativeGetQueuedCommandCount(handle_); }
  // On false the worker flushes before it switches pipeline mode off, or the queued commands'
  // replies would be lost to its comparison.
  bool QueueOutlivesPipelineMode() const override { return false; }

  bool Set(const std::string& key, const std::string& value) override {
    return NativeStringSet(handle_, key.c_str(), value.c_str());
  }
  std::string Get(const std::string& key) override {
    return Take(NativeStringGet(handle_, key.c_str()));
  }
  std::int32_t RightPush(const std::string& key, const std::string& value) override {
    return NativeListRightPush(handle_, key.c_str(), value.c_str());
  }
  bool HashSet(const std::string& key, const std::string& field,
               const std::string& value) override {
    return NativeHashSet(handle_, key.c_str(), field.c_str(), value.c_str());
  }
  std::int32_t Delete(const std::string& key) override {
    return NativeDelete(handle_, key.c_str());
  }

 private:
  // Owned; not null once the constructor is done.
  void* handle_;
};

}  // namespace

std::unique_ptr<LoadClient> MakeClassClient(std::uint16_t port) {
  return std::make_unique<ClassClient>(port);
}

std::unique_ptr<LoadClient> MakeNativeClient(std::uint16_t port) {
  return std::make_unique<NativeClient>(port);
}

}  // namespace tarvish::testing
