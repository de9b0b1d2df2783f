// Start-up's context thread and its fatal stops (exit code 101 with one line on stderr).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <new>
#include <thread>

#include "app/context_thread.h"
#include "app/run.h"
#include "support/test_page.h"

namespace quorvel {
namespace {

// Exactly this line goes to stderr on a fatal stop. It also equals ContextThreadFailure::message
// plus a newline.
constexpr const char* failed_line = "the generated application context failed fatally during its creation\n";

// The probe records the thread it runs on, that thread's stack size and its name, then hands off
// to the real builder.
TEST(ContextThread, BuildsOnANamedThreadWithAnEightMebibyteStack) {
  auto caller = std::this_thread::get_id();
  std::thread::id builder_thread;
  std::size_t stack = 0;
  char name[32] = {};
  ContextBuilder probe = [&](AssetTable assets) {
    builder_thread = std::this_thread::get_id();
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    pthread_getname_np(pthread_self(), name, sizeof name);
    return build_app_context(std::move(assets));
  };
  auto context = build_context_on_thread(probe, test_page_assets());
  ASSERT_TRUE(context) << context.error().message;
  EXPECT_NE(builder_thread, caller);
  // The check is at least 8 MiB, since the system may round the requested stack size up.
  EXPECT_GE(stack, 8u * 1024 * 1024);
  // Thread names are limited to 16 bytes including the NUL, so "create-context" (14 characters)
  // fits uncut.
  EXPECT_STREQ(name, "create-context");
  EXPECT_EQ(context->assets.files.size(), test_page_assets().files.size());
}

// A thrown exception and an error result both come back as builder_failed with the same fixed
// message.
TEST(ContextThread, AFailingBuilderIsReportedNotThrown) {
  ContextBuilder throws_bad_alloc = [](AssetTable) -> ContextResult { throw std::bad_alloc(); };
  // "1.x.0" is refused by the version parser.
  ContextBuilder bad_version = [](AssetTable a) { return build_app_context_from(ContextTexts{"1.x.0"}, a); };
  struct Case {
    const ContextBuilder& builder;
    std::string detail;
  } cases[] = {{throws_bad_alloc, ""}, {bad_version, "invalid version \"1.x.0\": "}};
  for (const auto& c : cases) {
    auto context = build_context_on_thread(c.builder, {});
    ASSERT_FALSE(context);
    EXPECT_EQ(context.error().kind, ContextThreadFailure::Kind::builder_failed);
    EXPECT_EQ(context.error().message + "\n", failed_line);
    // The builder's own error is kept for the caller, not lost on the thread.
    if (c.detail.empty()) EXPECT_EQ(context.error().detail, "");
    else EXPECT_THAT(context.error().detail, testing::StartsWith(c.detail));
  }
}

TEST(ContextThread, AThreadThatCannotStartNamesTheSystemsReason) {
  // No system can map a stack of 128 TiB.
  auto context = build_context_on_thread(build_app_context, {}, std::size_t{1} << 47);
  ASSERT_FALSE(context);
  EXPECT_EQ(context.error().kind, ContextThreadFailure::Kind::thread_not_started);
  // The message is a fixed prefix followed by the system's reason and "(os error N)".
  EXPECT_THAT(context.error().message, testing::StartsWith("unable to create thread with 8MiB stack: "));
  EXPECT_THAT(context.error().message, testing::HasSubstr("(os error "));
}

class StartupDeath : public testing::Test {
 protected:
  // The threadsafe style re-runs the test binary in the child instead of only forking, since the
  // code under test starts threads.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Builds a nullptr-terminated argv that points into `args`, which stays alive for the whole call
// to run.
int run_with(std::vector<std::string> args, const ContextBuilder& builder) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return run(static_cast<int>(args.size()), argv.data(), test_page_assets(), builder);
}

TEST_F(StartupDeath, FailedContextBuildPrintsOneLineAndExits101) {
  // "0.1" has no patch part, so building the context fails.
  ContextBuilder bad_version = [](AssetTable a) { return build_app_context_from(ContextTexts{"0.1"}, a); };
  // Both hosts stop before anything is built.
  EXPECT_EXIT(std::exit(run_with({"quorvel"}, bad_version)), testing::ExitedWithCode(101), testing::Eq(failed_line));
  EXPECT_EXIT(std::exit(run_with({"quorvel", "--serve"}, bad_version)), testing::ExitedWithCode(101),
              testing::Eq(failed_line));
}

}  // namespace
}  // namespace quorvel
