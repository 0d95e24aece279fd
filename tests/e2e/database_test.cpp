// database_test.cpp -- what qensetup writes for Derby really connects to a Derby network server.
//
// The test starts Debian's Derby network server on a free loopback port
// with its built-in authentication on and one user, runs the setup against
// a Derby home whose lib/derbyclient.jar is the real client jar, and then
// connects with a small JDBC client (DbCheck.java) using exactly what the
// setup wrote: the URL of qenb.ini with "jdbc:" in front, DBGW_CLASSPATH and
// JDBC_DRIVER of kavrionvars, the user and the password recovered from
// ODBC_Password.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "road.h"
#include "sandbox.h"

namespace fs = std::filesystem;
using namespace e2e;

namespace {

const std::string kJars = "/usr/share/java";
const std::string kUser = "kavuser", kPassword = "Kav-pass_15char";

// A port on 127.0.0.1 that nothing listens on right now.
int FreePort() {
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = -1;
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    close(s);
    return port;
}

bool Listening(int port) {
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(s);
    return ok;
}

// A Derby network server on loopback, stopped (with everything it started)
// when the object goes, whatever the test did.
class DerbyServer {
public:
    DerbyServer(const std::string& home, int port) : port_(port) {
        std::string cp = kJars + "/derby.jar:" + kJars + "/derbynet.jar";
        for (const char* extra : {"/derbytools.jar", "/derbyshared.jar"}) {
            if (fs::exists(kJars + extra)) cp += ":" + kJars + extra;
        }
        std::vector<std::string> argv_s = {WhichJava(), "-Dderby.system.home=" + home, "-cp", cp,
                                           "org.apache.derby.drda.NetworkServerControl", "start",
                                           "-h", "127.0.0.1", "-p", std::to_string(port), "-noSecurityManager"};
        std::vector<char*> argv;
        for (auto& a : argv_s) argv.push_back(a.data());
        argv.push_back(nullptr);
        const std::string log = home + "/server.out";
        const pid_t parent = getpid();
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent) _exit(1);
            setsid();
            int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(fd, 1);
            dup2(fd, 2);
            execv(argv[0], argv.data());
            _exit(127);
        }
    }
    ~DerbyServer() {
        if (pid_ <= 0) return;
        kill(-pid_, SIGTERM);
        for (int i = 0; i < 100 && waitpid(pid_, nullptr, WNOHANG) == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        kill(-pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    DerbyServer(const DerbyServer&) = delete;
    DerbyServer& operator=(const DerbyServer&) = delete;

    // Waits until the server accepts connections; false when it ended or
    // did not listen within the time.
    bool Ready() {
        for (int i = 0; i < 600; ++i) {
            if (pid_ <= 0 || waitpid(pid_, nullptr, WNOHANG) != 0) {
                pid_ = -1;
                return false;
            }
            if (Listening(port_)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

private:
    int port_;
    pid_t pid_ = -1;
};

class RealDatabase : public SandboxTest {
protected:
    void SetUp() override {
        SandboxTest::SetUp();
        if (IsSkipped()) return;
        for (const char* jar : {"/derby.jar", "/derbynet.jar", "/derbyclient.jar"}) {
            ASSERT_TRUE(fs::exists(kJars + jar))
                << kJars + jar << " is missing: install Debian's libderby-java and libderbyclient-java";
        }
        ASSERT_TRUE(fs::exists("/usr/bin/javac")) << "javac is missing: install default-jdk-headless";
    }

    // Runs a Java tool in the sandbox; its output and status.
    RunResult Java(const std::string& tool, const std::vector<std::string>& args) {
        RunPlan plan;
        plan.program = fs::path(WhichJava()).parent_path().string() + "/" + tool;
        plan.args = args;
        plan.deadline_ms = 120000;
        return box->Run(plan);
    }
};

TEST_F(RealDatabase, SetupSettingsConnectAndCreateTheDatabase) {
    const std::string system = box->Path("derby-system"), home = box->Path("derby-home");
    fs::create_directories(system);
    fs::create_directories(home + "/lib");
    fs::copy_file(kJars + "/derbyclient.jar", home + "/lib/derbyclient.jar");
    ASSERT_TRUE(WriteFile(system + "/derby.properties",
                          "derby.connection.requireAuthentication=true\n"
                          "derby.authentication.provider=BUILTIN\n"
                          "derby.user." + kUser + "=" + kPassword + "\n"));

    // Another program may take the free port first: try a few.
    std::unique_ptr<DerbyServer> server;
    int port = -1;
    for (int attempt = 0; attempt < 3 && !server; ++attempt) {
        port = FreePort();
        server = std::make_unique<DerbyServer>(system, port);
        if (!server->Ready()) server.reset();
    }
    ASSERT_TRUE(server) << "the Derby network server did not start:\n"
                        << ReadFile(system + "/server.out").value_or("");

    Road road = SampleRoad(*box);
    road.derbyhome = home;
    RunPlan plan = RoadPlan(road);
    plan.etc_files = {};
    plan.args.insert(plan.args.end(), {"DBPORT=" + std::to_string(port), "DBUSER=" + kUser, "DBPASS=" + kPassword});
    auto r = box->Run(plan);
    ASSERT_EQ(r.status, 0) << r.Describe();

    const std::string ini = ReadFile(box->tree() + "/files/global/qen/qenb.ini").value_or("");
    const std::string vars = ReadFile(box->Etc("sysconfig/kavrionvars")).value_or("");
    auto value = [](const std::string& text, const std::string& key) {
        std::string line = LineStarting(text, key + "=");
        return line == "(none)" ? line : line.substr(key.size() + 1);
    };
    const std::string url = "jdbc:" + value(ini, "ODBC_Source");
    const std::string user = value(ini, "ODBC_Username");
    const std::string password = Unscramble(value(ini, "ODBC_Password"));
    const std::string classpath = value(vars, "DBGW_CLASSPATH");
    const std::string driver = value(vars, "JDBC_DRIVER");
    EXPECT_EQ(password, kPassword);

    auto javac = Java("javac", {"-d", box->Path("dbcheck"), std::string(E2E_SOURCE_DIR) + "/DbCheck.java"});
    ASSERT_EQ(javac.status, 0) << javac.Describe();
    const std::string cp = classpath + ":" + box->Path("dbcheck");

    auto wrong = Java("java", {"-cp", cp, "DbCheck", driver, url, user, password + "x"});
    EXPECT_EQ(wrong.status, 2) << wrong.Describe();
    EXPECT_TRUE(wrong.out.starts_with("refused 08004")) << wrong.Describe();
    EXPECT_FALSE(fs::exists(system + "/kavriondb")) << "a refused connection created the database";

    auto right = Java("java", {"-cp", cp, "DbCheck", driver, url, user, password});
    EXPECT_EQ(right.status, 0) << right.Describe();
    EXPECT_EQ(right.out, "connected\n") << right.Describe();
    EXPECT_TRUE(fs::is_directory(system + "/kavriondb")) << "the database was not created";
}

} // namespace
