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
      // Read as typed: a host and port, or a host alone, without a scheme are addresses;
      // one the browser refuses is taken, to be told in the window.
      {{"zarvo", "--open", "localhost:8080/x"}, true, {"zarvo"}, "localhost:8080/x"},
      {{"zarvo", "--open", "example.com/a"}, true, {"zarvo"}, "example.com/a"},
      {{"zarvo", "--open", "javascript:alert(1)"}, true, {"zarvo"}, "javascript:alert(1)"},
      {{"zarvo", "--open", "no address"}, false, {}, "\"no address\""},
      {{"zarvo", "--open="}, false, {}, "\"\""},
      {{"zarvo", "--headless", "--open"}, false, {}, "needs an address"},
      {{"zarvo", "--open", "--"}, false, {}, "needs an address"},
  };
  ExpectLaunchOptionCases(cases, StripOpenArgument, LaunchOpenURL, ResetLaunchOpenForTesting);
}

}  // namespace
