// SPDX-License-Identifier: MIT
// --help and the manual page harrowgleam(1) describe the same options.
#include <cctype>
#include <set>

#include "CliTestSupport.h"

namespace {

// The long options ("--name") a text mentions.
std::set<std::string> LongOptions(const std::string& text) {
  std::set<std::string> options;
  const auto word = [&](size_t k) {
    return k < text.size() && (std::islower(static_cast<unsigned char>(text[k])) || text[k] == '-');
  };
  for (size_t at = text.find("--"); at != std::string::npos; at = text.find("--", at + 2)) {
    if (at > 0 && word(at - 1)) continue;  // inside a longer word
    size_t end = at + 2;
    while (word(end)) ++end;
    while (end > at + 2 && text[end - 1] == '-') --end;
    if (end > at + 2 && std::islower(static_cast<unsigned char>(text[at + 2]))) {
      options.insert(text.substr(at, end - at));
    }
  }
  return options;
}

TEST(CliHelp, HelpAndManualPageNameTheSameOptions) {
  const TRunResult help = RunCli({"--help"});
  ASSERT_EQ(help.exitCode, 0);
  std::string page = ReadFileBytes(HG_MAN_PAGE);
  ASSERT_FALSE(page.empty());
  // roff writes a minus as "\-".
  for (size_t at; (at = page.find("\\-")) != std::string::npos;) page.erase(at, 1);
  EXPECT_EQ(LongOptions(help.out), LongOptions(page));
  for (const char* word : {"-o, --output-dir", "-r, --recursive", "-j, --jobs", "-q, --quiet"}) {
    EXPECT_NE(help.out.find(word), std::string::npos) << word;
  }
  // Both name the containers standard output takes, and never a ceiling in dBTP.
  const std::string* texts[] = {&help.out, &page};
  for (const std::string* text : texts) {
    EXPECT_NE(text->find("au, flac or ogg"), std::string::npos);
    EXPECT_EQ(text->find("ceiling in dBTP"), std::string::npos);
  }
}

}  // namespace
