// road.cpp -- the expected texts of the setup for the end-to-end tests.
#include "road.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "config.h"

namespace e2e {

namespace {

// The text of one quoted PO string, its escapes resolved.
std::string Unquote(const std::string& line) {
    // The text runs from the first quote to the last one on the line, so the msgid or msgstr
    // keyword in front needs no stripping.
    size_t a = line.find('"'), b = line.rfind('"');
    std::string out;
    // With a single quote both searches find the same place, so b equals a and the result is
    // empty, as it is with no quote.
    if (a == std::string::npos || b <= a) return out;
    for (size_t i = a + 1; i < b; ++i) {
        // A backslash right before the closing quote has nothing left to escape and is kept as it
        // stands.
        if (line[i] != '\\' || i + 1 >= b) {
            out += line[i];
            continue;
        }
        char c = line[++i];
        out += c == 'n' ? '\n' : c == 't' ? '\t' : c;
    }
    return out;
}

} // namespace

// Reads the dictionary line by line into texts_. When the file cannot be opened, texts_ stays
// empty and each lookup gives back its key, just as for English.
Language::Language(const std::string& code) : code_(code) {
    if (code == "en") return;
    std::ifstream in(std::string(E2E_PO_DIR) + "/" + code + ".po");
    // The pointer into names the field that was opened last, so continuation lines, which start
    // with a quote, are appended to the right one of id and str.
    std::string line, id, str, *into = nullptr;
    // Stores the finished entry and clears both fields for the next. Entries with an empty msgid
    // (the PO header) or an empty msgstr (not translated) are left out, so the lookup falls back
    // to the key. A repeated msgid takes the later text.
    auto flush = [&] {
        if (!id.empty() && !str.empty()) texts_[id] = str;
        id.clear();
        str.clear();
        into = nullptr;
    };
    while (std::getline(in, line)) {
        // A new msgid is the sign that the entry before it is complete, so that one is stored
        // before id is filled again.
        if (line.rfind("msgid ", 0) == 0) {
            flush();
            into = &id;
            *into += Unquote(line);
        } else if (line.rfind("msgstr ", 0) == 0) {
            into = &str;
            *into += Unquote(line);
        } else if (!line.empty() && line[0] == '"' && into) {
            *into += Unquote(line);
        }
    }
    // No msgid follows the last entry, so it has to be stored here.
    flush();
}

std::string Language::operator()(const std::string& key) const {
    auto it = texts_.find(key);
    return it == texts_.end() ? key : it->second;
}

std::string Language::yes() const {
    // The key must match the msgid to the character, including the space before the question mark.
    // In English the key itself is searched, and "(y/n)" gives "y".
    std::string q = (*this)("Do you want to continue (y/n) ?");
    size_t at = q.find('(');
    // The result is empty when there is no "(" or when nothing follows it.
    return at == std::string::npos || at + 1 >= q.size() ? "" : q.substr(at + 1, 1);
}

// Builds one Language for each line, so a call reads the dictionary of each language but English
// again.
std::vector<std::string> MenuLines() {
    // The two arrays run in parallel: names[i] is the English key that is looked up in the
    // dictionary of codes[i]. Their order is the order of the menu, and the loop bound below must
    // match their length.
    static const char* const codes[] = {"en", "es", "fr", "de", "it", "ptBR", "ko", "ja", "zhCN", "zhTW"};
    static const char* const names[] = {"English", "Spanish", "French", "German", "Italian",
                                        "Portuguese", "Korean", "Japanese", "Simplified Chinese",
                                        "Traditional Chinese"};
    std::vector<std::string> lines;
    for (int i = 0; i < 10; ++i) {
        std::string n = std::to_string(i + 1);
        // One-digit numbers are padded to two columns: i = 0 gives " 1) English", while i = 9
        // starts with "10) ".
        lines.push_back((n.size() < 2 ? " " : "") + n + ") " + Language(codes[i])(names[i]));
    }
    return lines;
}

std::string Ask(const std::string& prompt, const std::string& dflt, bool unattended) {
    std::string s = unattended ? "" : "\n";
    s += prompt;
    // An empty prompt gets no line of its own: Ask("", "1") gives just "-->> [1] ", whereas
    // Ask("Port", "80") gives "Port", a newline and "-->> [80] ".
    if (!prompt.empty()) s += "\n";
    s += dflt.empty() ? "-->> " : "-->> [" + dflt + "] ";
    return s;
}

// A text that ends in a newline puts the closing stars on the next line, as the Derby notice in
// RoadTranscript does.
std::string Frame(const std::string& text) { return "\n**** " + text + " ****\n"; }

Screen SplitScreen(const std::string& out) {
    Screen screen;
    size_t pos = 0;
    // Returns the line at pos without its newline and moves pos behind it. A last line with no
    // newline leaves pos at the end of out, which stops the loops below.
    auto next_line = [&]() {
        size_t nl = out.find('\n', pos);
        if (nl == std::string::npos) nl = out.size();
        std::string line = out.substr(pos, nl - pos);
        pos = nl < out.size() ? nl + 1 : nl;
        return line;
    };
    // Short output fills what it can: seven lines give five banner lines, two menu lines and an
    // empty rest.
    for (int i = 0; i < 5 && pos < out.size(); ++i) screen.banner.push_back(next_line());
    for (int i = 0; i < 10 && pos < out.size(); ++i) screen.menu.push_back(next_line());
    screen.rest = out.substr(pos);
    return screen;
}

// Encodes 16 bytes, each XORed with its byte of cryptkey: first the length, then 15 bytes of
// password. Unscramble relies on this layout.
std::string Scramble(const std::string& password) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // Writes one byte as two upper-case digits, the high half first: 47 gives "2F".
    auto put = [&](unsigned v) {
        out += kHex[(v >> 4) & 15];
        out += kHex[v & 15];
    };
    // The length byte holds the low eight bits of the full length, even when the password is
    // longer than the 15 characters that follow.
    put((cryptkey[0] ^ password.size()) & 0xFF);
    for (size_t i = 1; i < 16; ++i) {
        // Positions past the end of the password count as zero, so the result has 32 digits
        // whatever the length.
        unsigned char c = i - 1 < password.size() ? static_cast<unsigned char>(password[i - 1]) : 0;
        put((c ^ cryptkey[i]) & 0xFF);
    }
    return out;
}

std::string Unscramble(const std::string& hex) {
    const std::string bad = "(not 32 hex digits)";
    if (hex.size() != 32) return bad;
    unsigned char bytes[16];
    for (size_t i = 0; i < 16; ++i) {
        unsigned v = 0;
        // Two digits build one byte: "2F" gives 2, then 2 * 16 + 15 = 47. Lower-case digits are
        // refused, as Scramble writes upper-case ones.
        for (char c : hex.substr(2 * i, 2)) {
            v <<= 4;
            if (c >= '0' && c <= '9') v |= c - '0';
            else if (c >= 'A' && c <= 'F') v |= c - 'A' + 10;
            else return bad;
        }
        bytes[i] = static_cast<unsigned char>(v ^ cryptkey[i]);
    }
    std::string password;
    // The decoded length can be as high as 255, so the second condition keeps the loop inside the
    // 16 bytes.
    for (size_t i = 1; i <= bytes[0] && i < 16; ++i) password += static_cast<char>(bytes[i]);
    return password;
}

// The directories and their order repeat the PATH that Environment in sandbox.cpp gives to the
// program. Change both together, or the expected java may differ from the one found in the run.
std::string WhichJava() {
    for (const char* dir : {"/usr/local/sbin", "/usr/local/bin", "/usr/sbin", "/usr/bin", "/sbin", "/bin"}) {
        std::string path = std::string(dir) + "/java";
        if (access(path.c_str(), X_OK) == 0) return path;
    }
    // With an empty result, Ask prints its prompt without a default.
    return "";
}

// The names are relative to /etc, where Supervise creates them through RunPlan::etc_dirs.
std::vector<std::string> RedHatEtcDirs() {
    return {"sysconfig", "rc.d/init.d", "rc.d/rc3.d", "rc.d/rc5.d"};
}

Road SampleRoad(const Sandbox& box) {
    Road road;
    // The install folder is the sandbox's own copy of the sample tree, while the Derby home is
    // used in place from the examples. The password and language keep the defaults of Road.
    road.installdir = box.tree();
    road.derbyhome = ExamplesDir() + "/derby-home";
    return road;
}

RunPlan RoadPlan(const Road& road) {
    RunPlan plan;
    plan.args = {"ALWAYSCONTINUE", "INSTALLDIR=" + road.installdir, "ADMINPASS=" + road.adminpass,
                 "DERBYHOME=" + road.derbyhome};
    // LANG goes in second place, after ALWAYSCONTINUE: for French the list starts ALWAYSCONTINUE,
    // LANG=fr, INSTALLDIR=...
    if (road.lang != "en") plan.args.insert(plan.args.begin() + 1, "LANG=" + road.lang);
    // Supervise creates this file empty if /etc has none.
    plan.etc_files = {"redhat-release"};
    plan.etc_dirs = RedHatEtcDirs();
    return plan;
}

// Joins the texts in the order in which they are expected, so a question that moves in the setup
// has to move here too. Answers given as arguments follow their prompt, and the administrator
// password shows as eight stars whatever its length.
std::string RoadTranscript(const Road& road) {
    const Language tr(road.lang);
    const std::string& t = road.installdir;
    // The yes-letter of the language is the default of each y/n question below.
    const std::string y = tr.yes();
    const std::string url = "derby://127.0.0.1:1527/kavriondb;create=true";
    std::string file = tr("\nFile %s created successfully.\n");
    // The path takes the place of the two characters "%s". A translation without that mark would
    // make replace throw std::out_of_range.
    file.replace(file.find("%s"), 2, t + "/files/global/qen/qenb.ini");
    // A question answered by its default ends its line; one whose default is
    // its own answer buffer (JAVABIN, DBNAME, DBUSER) does not.
    return Ask("", "1") + (road.lang == "en" ? "\n" : road.lang + "\n") +
           "\n" + tr("This program will configure and initialize the OS deployment server.") + "\n\n" +
           Ask(tr("Enter the path to the Kavrion home folder"), t) + t + "\n" +
           "\n" + tr("This software requires a large amount of disk space to store client images.") +
           "\n" + tr("Please enter the directory where to store these data.") + "\n" +
           Ask(tr("Data directory"), t + "/files") + "\n" +
           "\n" + tr("This software can be managed from a web-based console.") +
           "\n" + tr("You can choose to use a secure link (HTTPS) for the server console.") +
           "\n" + tr("You can also change the default port used by the console.") + "\n" +
           Ask(tr("Enter the base HTTP console port"), "8080") + "\n" +
           Ask(tr("Do you want to use SSL to access the Web interface (y/n) ?"), y) + "\n" +
           Ask(tr("Enter the HTTPS console port"), "443") + "\n" +
           Ask(tr("Enter the web console administrator name"), "admin") + "\n" +
           Ask(tr("Enter the web console administrator password"), "") + "********\n" +
           Ask(tr("Confirm password: "), "") + "********\n" +
           Ask(tr("Enter the full path of your JVM (java) executable"), WhichJava()) +
           "\n" + tr("This software requires a preinstalled third-party database engine.") + "\n" +
           Ask(tr("Enter the path to the DERBY home folder (as an absolute path)"), "/usr/local/derby") +
           road.derbyhome + "\n" +
           Ask(tr("Enter the IP address of the database server"), "127.0.0.1") + "\n" +
           Ask(tr("Enter the IP port of the database server"), "1527") + "\n" +
           Ask(tr("Enter the name of the database to use"), "kavriondb") +
           Ask(tr("Enter the user name to access the database"), "root") +
           Ask(tr("Enter the password to access the database"), "") + "\n" +
           Ask(tr("Confirm database password"), "") + "\n" +
           tr("\nThe installation program will now create the configuration file and initialize the server.\n") +
           tr("Please wait...\n") +
           "vexal: server data initialised\n" +
           "\n" + tr("OS deployment server initialized successfully.") + "\n" +
           file +
           tr("URL to access database:") + " " + url + "\n" +
           tr("Username to access the database:") + " root\n" +
           tr("Password to access the database: hidden\n") +
           Ask(tr("Do you want to create startup scripts (y/n) ?"), y) + "\n" +
           Frame(tr("Be aware that we do not provide scripts for starting an Apache derby server as a service (cf documentation)\n")) +
           "\n" + tr("Startup scripts (vexal, dbgw, vxagent) have been created in /etc/rc.d/init.d") + "\n" +
           Ask(tr("Do you want to start OS deployment services now (y/n) ?"), y) + "\n" +
           "dbgw: start\nvexal: start\nvxagent: start\n" +
           "\n" + tr("Goodbye!") + "\n\n";
}

std::string RoadVexalConf(const Road& road) {
    const Language tr(road.lang);
    const std::string& t = road.installdir;
    // The password is expected as its upper-case MD5 digest, the same text that RoadKavrionvars
    // expects in VEXAL_PWD.
    std::string conf = "BaseDir \"" + t + "\"\n"
                       "DataDir \"" + t + "/files\"\n"
                       "NetPassword \"" + Md5Hex(road.adminpass) + "\"\n"
                       "#Interfaces ipaddr1 ipaddr2\n"
                       "#DisableSSL\n"
                       "HTTPAdminName \"admin\"\n"
                       "HTTPServerPort 8080\n"
                       "HTTPSServerPort 443\n"
                       "LangID \"" + road.lang + "\"\n"
                       "DefaultGroup \"" + tr("Default") + "\"\n"
                       "DefaultStartPage \"net://global/qen/bootcode.pak\"\n";
    // Each role gives one block, and its translated name serves both as the block's name and as
    // its member.
    for (const char* role : {"Administrators", "Operators"}) {
        conf += "HTTPRoles " + tr(role) + " {\n"
                "    Members \"" + tr(role) + "\"\n"
                "    AllowPages \"*\"\n"
                "    AllowGroups \"*\"\n"
                "}\n";
    }
    return conf + "Tunnels ODBC {\n"
                  "    RemoteHost \"localhost\"\n"
                  "    RemotePort 2020\n"
                  "}\n";
}

// No field of Road matters here: the database values are the defaults that RoadTranscript shows
// being accepted.
std::string RoadQenIni(const Road&) {
    return "[Settings]\n"
           "ODBC_Source=derby://127.0.0.1:1527/kavriondb;create=true\n"
           "ODBC_Username=root\n"
           "ODBC_Password=" + Scramble("") + "\n";
}

// JAVA_BIN comes from the same lookup as the JVM default in RoadTranscript, so the two
// expectations agree on one machine.
std::string RoadKavrionvars(const Road& road) {
    return "# OS Deployment Server startup script common variables\n"
           "VEXAL_DIR=\"" + road.installdir + "\"\n"
           "VEXAL_PWD=\"" + Md5Hex(road.adminpass) + "\"\n"
           "JAVA_BIN=" + WhichJava() + "\n"
           "DBGW_CLASSPATH=" + road.derbyhome + "/lib/derbyclient.jar:" + road.installdir + "/dbgw.jar\n"
           "JDBC_DRIVER=org.apache.derby.jdbc.ClientDriver\n";
}

std::string Fill(const Sandbox& box, std::string text) {
    const std::pair<const char*, std::string> marks[] = {{"{T}", box.tree()},
                                                         {"{D}", ExamplesDir() + "/derby-home"},
                                                         {"{E}", ExamplesDir()},
                                                         {"{S}", box.root()}};
    // The marks are replaced in the order of the table, and text put in by one row is searched
    // again for the marks of later rows.
    for (const auto& [mark, value] : marks) {
        // Each search starts again at the beginning of the text, so a value must not contain its
        // own mark or the loop would not end. The 3 is the length of a mark.
        for (size_t at; (at = text.find(mark)) != std::string::npos;) text.replace(at, 3, value);
    }
    return text;
}

std::vector<std::string> Fill(const Sandbox& box, const std::vector<std::string>& texts) {
    std::vector<std::string> out;
    for (const auto& t : texts) out.push_back(Fill(box, t));
    return out;
}

std::set<std::string> Entries(const std::string& dir) {
    std::set<std::string> names;
    std::error_code ec;
    // With an error code, a directory that cannot be opened gives an end iterator instead of an
    // exception, so the set stays empty. Subdirectories are listed by name but not entered.
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) names.insert(e.path().filename());
    return names;
}

std::string LineStarting(const std::string& text, const std::string& prefix) {
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // Searching backwards from position 0 tests the start of the line alone. The line comes
        // back without its newline.
        if (line.rfind(prefix, 0) == 0) return line;
    }
    return "(none)";
}

} // namespace e2e
