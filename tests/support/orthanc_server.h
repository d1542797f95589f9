/*
 * Starting prepares a folder with worklist files and a configuration, forks, runs the server there
 * and polls until it answers; stopping ends the child and waits for its ports. The options are
 * kept because the configuration, address and log path are built from them later. REST requests go
 * over a plain socket, one connection each, and the start-up check uses them as well. Failures
 * come back as text or as status 0, not as exceptions of this class.
 */
#pragma once
// The real Orthanc archive from Debian's package as a child process on
// 127.0.0.1, for the tests of the hospital side: free DICOM and HTTP ports, a
// private storage folder, a generated configuration, the modality worklist
// plugin with the scheduled patients the test gives, and our AE registered as
// a modality so storage commitment reports reach our listener. Stopped (and
// its ports free again) in the destructor.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "loopback_ports.h"
#include "text_files.h"

namespace ostrel::test {

// One scheduled procedure step as the worklist plugin serves it.
struct ScheduledPatient {
    // The values go as they stand between square brackets into the text that dump2dcm reads. That
    // text declares ISO_IR 192, so they must be UTF-8.
    std::string patientName;
    std::string patientId;
    std::string birthDate;
    std::string sex;
    std::string accessionNumber;
    std::string requestedProcedure;
    std::string studyInstanceUid;
    std::string stationAeTitle;
    std::string date;  // YYYYMMDD
    std::string modality = "DX";
};

struct OrthancOptions {
    std::filesystem::path folder;  // private; holds the configuration, storage, worklists and the log
    std::string aeTitle = "ARCHIVE";
    std::string consoleAeTitle = "OSTREL";
    // With 0 no modality is registered at all, and consoleAeTitle is then unused.
    std::uint16_t consoleCommitmentPort = 0;  // where our listener waits for commitment reports
    std::vector<ScheduledPatient> worklist;
    std::uint16_t dicomPort = 0;  // 0: a free one
    std::string luaScript;        // Orthanc's Lua hooks, such as a ReceivedInstanceFilter; empty: none
};

struct HttpReply {
    int status = 0;
    std::string body;
};

class OrthancServer {
public:
    static std::filesystem::path program() {
        // OSTREL_ORTHANC selects another binary; an empty value counts as unset.
        const char* set = std::getenv("OSTREL_ORTHANC");
        return set && *set ? std::filesystem::path(set) : std::filesystem::path("/usr/sbin/Orthanc");
    }
    static std::filesystem::path worklistPlugin() { return "/usr/share/orthanc/plugins/libModalityWorklists.so"; }

    OrthancServer() = default;
    // The object owns a child process. A copy would hold the same pid, and both destructors would
    // signal and wait for it.
    OrthancServer(const OrthancServer&) = delete;
    OrthancServer& operator=(const OrthancServer&) = delete;
    ~OrthancServer() { stop(); }

    // Empty on success, otherwise why it could not start.
    std::string start(const OrthancOptions& options) {
        // Stored first, because configuration() below reads the AE titles, the script and the
        // folder from options_.
        options_ = options;
        if (!std::filesystem::exists(program())) {
            return program().string() + " is missing (Debian package orthanc; scripts/install-deps.sh installs it)";
        }
        const std::filesystem::path storage = options.folder / "storage";
        const std::filesystem::path worklists = options.folder / "worklists";
        std::filesystem::create_directories(storage);
        std::filesystem::create_directories(worklists);
        for (std::size_t i = 0; i < options.worklist.size(); ++i) {
            // Gives entry0.wl, entry1.wl and so on. The first one that fails ends the start before
            // any child exists.
            if (std::string why = writeWorklistFile(options.worklist[i], worklists / ("entry" + std::to_string(i)));
                !why.empty()) {
                return why;
            }
        }
        dicomPort_ = options.dicomPort ? options.dicomPort : freeLoopbackPort();
        httpPort_ = freeLoopbackPort();
        // freeLoopbackPort closes its socket before returning, so a second call may hand out the
        // same number. Drawing again keeps the HTTP port apart from the DICOM port and from the
        // port our listener needs.
        while (httpPort_ == dicomPort_ || httpPort_ == options.consoleCommitmentPort) {
            httpPort_ = freeLoopbackPort();
        }
        if (!options.luaScript.empty()) {
            // The name must match the one configuration() puts under LuaScripts.
            writeText(options.folder / "hooks.lua", options.luaScript);
        }
        const std::filesystem::path config = options.folder / "orthanc.json";
        // Must come after both ports are chosen, as their numbers are written into the text.
        writeText(config, configuration(storage, worklists));
        const std::filesystem::path log = options.folder / "orthanc.log";
        pid_ = ::fork();
        if (pid_ < 0) {
            return "fork failed";
        }
        if (pid_ == 0) {
            // O_CLOEXEC closes this descriptor at exec, but the dup2 copies on 1 and 2 do not
            // inherit the flag and stay open for the server. O_APPEND makes a second start in the
            // same folder add to the log.
            const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
            if (out >= 0) {
                ::dup2(out, 1);
                ::dup2(out, 2);
            }
            // The child leaves this block only through exec or _exit. When execl fails, _exit(127)
            // ends it without running the exit handlers copied from the test process, and the
            // parent notices in its loop below.
            const std::string programText = program().string();
            const std::string configText = config.string();
            ::execl(programText.c_str(), programText.c_str(), configText.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Up when both ports answer and the REST API says so; bounded by a start limit.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < limit) {
            int status = 0;
            // Notices a child that ended early, for instance because exec failed, rather than
            // waiting out the whole limit. The call has already reaped it, so pid_ is cleared to
            // keep stop() from signalling a number the system may reuse.
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return "Orthanc ended at start-up; its log: " + readText(log);
            }
            // A refused HTTP connection gives status 0, so this holds only once the REST API
            // really answers.
            if (loopbackPortListening(dicomPort_) && get("/system").status == 200) {
                return {};
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // Ends the child before the log is read, so that the message includes what it wrote while
        // shutting down.
        stop();
        return "Orthanc did not come up within 60 s; its log: " + readText(log);
    }

    // SIGTERM, SIGKILL after a grace; waits until its ports are free again.
    void stop() {
        // Makes a second call, such as the destructor's after an explicit stop, do nothing. It
        // also keeps -1 away from kill, where it would mean every process we may signal.
        if (pid_ <= 0) {
            return;
        }
        ::kill(pid_, SIGTERM);
        const auto grace = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        int status = 0;
        // waitpid gives 0 while the child runs, its pid once it has ended and -1 on an error; the
        // last two both end the loop.
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            // SIGKILL cannot be caught or ignored, so the blocking wait after it is used to reap
            // the child.
            if (std::chrono::steady_clock::now() > grace) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        pid_ = -1;
        const auto freed = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Lets a following start reuse the same ports. The wait has its own 20 s limit, after
        // which stop() returns even if something still listens.
        while ((loopbackPortListening(dicomPort_) || loopbackPortListening(httpPort_)) &&
               std::chrono::steady_clock::now() < freed) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    // Tells whether a child is held, not whether it is alive: one that dies after a successful
    // start counts as running until stop().
    bool running() const { return pid_ > 0; }
    std::uint16_t dicomPort() const { return dicomPort_; }
    std::uint16_t httpPort() const { return httpPort_; }
    const std::string& aeTitle() const { return options_.aeTitle; }
    std::string address() const { return options_.aeTitle + "@127.0.0.1:" + std::to_string(dicomPort_); }
    std::string log() const { return readText(options_.folder / "orthanc.log"); }

    // One request to the REST API on 127.0.0.1 (HTTP/1.0, the whole answer read); status 0 when it failed.
    HttpReply request(const std::string& method, const std::string& path, const std::string& body = {}) const {
        HttpReply reply;
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            return reply;
        }
        // The 10 s apply to each single send or receive, not to the request as a whole.
        timeval timeout{10, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(httpPort_);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            return reply;
        }
        // HTTP/1.0 with Connection: close lets the end of the connection mark the end of the
        // answer, so no length or chunk parsing is needed below.
        const std::string text = method + " " + path +
                                 " HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(body.size()) +
                                 "\r\nConnection: close\r\n\r\n" + body;
        std::size_t sent = 0;
        while (sent < text.size()) {
            // send may take only part of the text, hence the offset. MSG_NOSIGNAL turns a
            // connection closed by the server into an error return; otherwise SIGPIPE could end
            // the whole test program.
            const ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) {
                break;
            }
            sent += static_cast<std::size_t>(n);
        }
        std::string answer;
        char buffer[65536];
        // Ends on 0, when the server has closed, and on -1, which includes the receive timeout.
        for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) {
            answer.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(fd);
        const std::size_t headerEnd = answer.find("\r\n\r\n");
        // Without a status line and the blank line after the headers, the reply keeps status 0 and
        // an empty body.
        if (answer.rfind("HTTP/", 0) != 0 || headerEnd == std::string::npos) {
            return reply;
        }
        // In "HTTP/1.1 200 OK" the first space is at 8, so atoi starts at 9, reads 200 and stops
        // at the next space.
        reply.status = std::atoi(answer.c_str() + answer.find(' ') + 1);
        // The 4 skips the two line ends that close the headers.
        reply.body = answer.substr(headerEnd + 4);
        return reply;
    }
    HttpReply get(const std::string& path) const { return request("GET", path); }

private:
    // Adds the quotes and escapes nothing, so the text must already be valid inside a JSON string.
    static std::string quoted(const std::string& text) { return "\"" + text + "\""; }

    std::string configuration(const std::filesystem::path& storage, const std::filesystem::path& worklists) const {
        // Either empty or a whole line with its own trailing comma, so the JSON around it stays
        // valid in both cases.
        const std::string lua = options_.luaScript.empty()
                                    ? std::string()
                                    : "  \"LuaScripts\": [" + quoted((options_.folder / "hooks.lua").string()) + "],\n";
        std::string modalities = "{}";
        if (options_.consoleCommitmentPort != 0) {
            modalities = "{\"console\": [" + quoted(options_.consoleAeTitle) + ", \"127.0.0.1\", " +
                         std::to_string(options_.consoleCommitmentPort) + "]}";
        }
        // DicomCheckCalledAet makes the server refuse callers that address it by another AE title,
        // so tests must use aeTitle(). Authentication is off because request() sends no
        // credentials, and remote access is off because callers are on this machine.
        return "{\n"
               "  \"Name\": \"ostrel-test\",\n"
               "  \"StorageDirectory\": " +
               quoted(storage.string()) +
               ",\n"
               "  \"IndexDirectory\": " +
               quoted(storage.string()) +
               ",\n"
               "  \"DicomAet\": " +
               quoted(options_.aeTitle) +
               ",\n"
               "  \"DicomPort\": " +
               std::to_string(dicomPort_) +
               ",\n"
               "  \"DicomCheckCalledAet\": true,\n"
               "  \"HttpPort\": " +
               std::to_string(httpPort_) +
               ",\n"
               "  \"RemoteAccessAllowed\": false,\n"
               "  \"AuthenticationEnabled\": false,\n"
               "  \"DicomModalities\": " +
               modalities +
               ",\n"
               "  \"Plugins\": [" +
               quoted(worklistPlugin().string()) + "],\n" + lua +
               "  \"Worklists\": {\"Enable\": true, \"Database\": " + quoted(worklists.string()) +
               "}\n"
               "}\n";
    }

    // A worklist file through DCMTK's dump2dcm.
    static std::string writeWorklistFile(const ScheduledPatient& p, const std::filesystem::path& base) {
        // The scheduled step is the single item of sequence (0040,0100): modality, station, date
        // and a fixed 09:00 start. The (fffe,e00d) line closes the item and (fffe,e0dd) the
        // sequence. Step and procedure IDs derive from the accession number, so A100 gives
        // SPS-A100 and RP-A100.
        const std::string dump =
            "(0008,0005) CS [ISO_IR 192]\n"
            "(0008,0050) SH [" +
            p.accessionNumber +
            "]\n"
            "(0010,0010) PN [" +
            p.patientName +
            "]\n"
            "(0010,0020) LO [" +
            p.patientId +
            "]\n"
            "(0010,0030) DA [" +
            p.birthDate +
            "]\n"
            "(0010,0040) CS [" +
            p.sex +
            "]\n"
            "(0020,000d) UI [" +
            p.studyInstanceUid +
            "]\n"
            "(0032,1060) LO [" +
            p.requestedProcedure +
            "]\n"
            "(0040,0100) SQ\n"
            "(fffe,e000) -\n"
            "(0008,0060) CS [" +
            p.modality +
            "]\n"
            "(0040,0001) AE [" +
            p.stationAeTitle +
            "]\n"
            "(0040,0002) DA [" +
            p.date +
            "]\n"
            "(0040,0003) TM [0900]\n"
            "(0040,0009) SH [SPS-" +
            p.accessionNumber +
            "]\n"
            "(fffe,e00d) -\n"
            "(fffe,e0dd) -\n"
            "(0040,1001) SH [RP-" +
            p.accessionNumber + "]\n";
        const std::filesystem::path dumpFile = base.string() + ".dump";
        const std::filesystem::path wl = base.string() + ".wl";
        writeText(dumpFile, dump);
        // The single quotes keep a path with spaces together as one shell argument.
        const std::string command = "dump2dcm -q -g '" + dumpFile.string() + "' '" + wl.string() + "'";
        // Non-zero covers a tool that is not installed as well as one that rejects the dump. The
        // dump file is then left in place.
        if (std::system(command.c_str()) != 0) {
            return "dump2dcm could not make " + wl.string();
        }
        std::filesystem::remove(dumpFile);
        return {};
    }

    OrthancOptions options_;
    // -1 while no child is held; set by start() and cleared once the child has been reaped.
    pid_t pid_ = -1;
    std::uint16_t dicomPort_ = 0;
    std::uint16_t httpPort_ = 0;
};

}  // namespace ostrel::test
