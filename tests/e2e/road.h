// road.h -- what the setup is expected to show and write, for the end-to-end tests.
//
// Texts are built from the English keys of the setup's messages, translated
// through the dictionary sources (runtime/i18n/po) that the program's
// dictionaries are compiled from. The prompt builder follows the answer
// mechanism: the prompt on its own line, then "-->> " or "-->> [default] ",
// after an empty line except in unattended runs.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "sandbox.h"

namespace e2e {

// The texts of one language. English ("en") has no dictionary: its texts
// are the keys.
class Language {
public:
    explicit Language(const std::string& code = "en");
    // The translation of key, or key itself when the dictionary has none.
    std::string operator()(const std::string& key) const;
    const std::string& code() const { return code_; }
    // The yes-letter: the character after the first "(" of the translated
    // confirmation prompt.
    std::string yes() const;

private:
    std::string code_;
    std::map<std::string, std::string> texts_;
};

// The ten menu lines: each language's name in its own language.
std::vector<std::string> MenuLines();

// A question as the setup prints it before the answer.
std::string Ask(const std::string& prompt, const std::string& dflt, bool unattended = true);
// An error frame.
std::string Frame(const std::string& text);

// The output of a run cut into its banner (five lines), its language menu
// (ten lines) and the rest.
struct Screen {
    std::vector<std::string> banner;
    std::vector<std::string> menu;
    std::string rest;
};
Screen SplitScreen(const std::string& out);

// The scrambled database password (32 hex digits) and its inverse; the
// inverse gives "(not 32 hex digits)" for anything malformed.
std::string Scramble(const std::string& password);
std::string Unscramble(const std::string& hex);

// The java that "which java" finds on the runs' PATH.
std::string WhichJava();

// The Overview's road: unattended, Derby from a Derby home, every other
// answer by default, on a Red Hat system with /etc/sysconfig.
struct Road {
    std::string installdir;
    std::string derbyhome;
    std::string adminpass = "s3cret";
    std::string lang = "en"; // given as LANG= unless "en"
};
Road SampleRoad(const Sandbox& box);
RunPlan RoadPlan(const Road& road);
std::vector<std::string> RedHatEtcDirs();

// The road's transcript after the language menu, and its three files.
std::string RoadTranscript(const Road& road);
std::string RoadVexalConf(const Road& road);
std::string RoadQenIni(const Road& road);
std::string RoadKavrionvars(const Road& road);

// Replaces {T} (the sandbox's tree), {D} (the sample Derby home), {E}
// (examples/) and {S} (the sandbox) in the text of a table row.
std::string Fill(const Sandbox& box, std::string text);
std::vector<std::string> Fill(const Sandbox& box, const std::vector<std::string>& texts);

// The names in a directory (none when it cannot be read).
std::set<std::string> Entries(const std::string& dir);

// The first line of text that starts with prefix, or "(none)".
std::string LineStarting(const std::string& text, const std::string& prefix);

} // namespace e2e
