// What --open takes off the command line, what it refuses, and where the address goes.
#include "app/root/launch_open.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/root/launch_option_cases.h"

namespace {

TEST(LaunchOpenTest, OpenIsTakenOffTheCommandLineOrRefusedNamingWhatIsWrong) {
  const std::vector<LaunchOptionCase> cases = {
      {{"zarvo", "--headless"}, true, {"zarvo", "--headless"}, ""},
      {{"zarvo", "--open", "zarvo:startpage?news", "--headless"}, true, {"zarvo", "--headless"},
       "zarvo:startpage?news"},
      {{"zarvo", "--open=https://news.test/a?b=1", "-cleanapp"}, true, {"zarvo", "-cleanapp"},
       "https://news.test/a?b=1"},
      {{"zarvo", "--open", "nuvex:/view/1", "--open", "https://a.test/"}, true, {"zarvo"}, "https://a.test/"},
      {{"zarvo", "--", "--open", "x"}, true, {"zarvo", "--", "--open", "x"}, ""},
      {{"zarvo", "--open", "no address"}, false, {}, "\"no address\""},
      {{"zarvo", "--open="}, false, {}, "\"\""},
      {{"zarvo", "--headless", "--open"}, false, {}, "needs an address"},
      {{"zarvo", "--open", "--"}, false, {}, "needs an address"},
  };
  ExpectLaunchOptionCases(cases, StripOpenArgument, LaunchOpenURL, ResetLaunchOpenForTesting);
}

}  // namespace
