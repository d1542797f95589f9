// The hospital side against the real Orthanc archive on 127.0.0.1: verification
// and its errors, the worklist, storage and storage commitment, through the
// library and through ostrel-cli.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <array>
#include <cstdio>
#include <memory>
#include <set>
#include <sstream>

#include "archive_dicom_files.h"
#include "commitment.h"
#include "commitment_listener.h"
#include "echo.h"
#include "loopback_ports.h"
#include "orthanc_server.h"
#include "performed_step.h"
#include "run_tool.h"
#include "storage.h"
#include "temp_folder.h"
#include "worklist.h"

namespace ostrel::archive {
namespace {

using test::OrthancServer;
using test::ScheduledPatient;
using test::TempFolder;

// The same title is used as the calling AE of each query, as the station in the worklist, and as
// the console Orthanc is configured to know.
constexpr const char* kConsoleAe = "OSTREL";

// Returned by reference to one static vector, so begin() and end() taken from separate calls
// belong to the same container. Two patients are scheduled for this station on different days and
// the third for another room, which gives the station and date filters something to leave out. The
// umlaut in one name makes the comparisons cover non-ASCII text as well.
const std::vector<ScheduledPatient>& scheduled() {
    static const std::vector<ScheduledPatient> patients = {
        {"Doe^Jane", "PID001", "19800101", "F", "ACC001", "Chest PA", "1.2.826.0.1.3680043.10.543.1", kConsoleAe,
         "20261217"},
        {"Müller^Anna", "PID002", "19751231", "F", "ACC002", "Hand L", "1.2.826.0.1.3680043.10.543.2", kConsoleAe,
         "20261218"},
        {"Roe^Richard", "PID003", "19600505", "M", "ACC003", "Knee R", "1.2.826.0.1.3680043.10.543.3", "OTHERROOM",
         "20261217"},
    };
    return patients;
}

// A body that does not parse ends up as an empty object, so toArray() on it gives an empty array
// and the caller's size check fails with the body in its message.
QJsonValue json(const test::HttpReply& reply) {
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(reply.body));
    return document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
}

// One Orthanc process serves the whole suite, so instances stored by one test are still there for
// the next one. A new test must not rely on an empty archive.
class ArchiveAgainstOrthanc : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder = std::make_unique<TempFolder>();
        // Chosen before the server starts because it is part of the server's options: Orthanc
        // delivers its commitment reports to this port, and the tool or the listener must later
        // open exactly this one.
        commitPort = test::freeLoopbackPort();
        orthanc = std::make_unique<OrthancServer>();
        test::OrthancOptions options;
        options.folder = folder->path() / "orthanc";
        options.consoleAeTitle = kConsoleAe;
        options.consoleCommitmentPort = commitPort;
        options.worklist = scheduled();
        // The error is kept here and checked in SetUp, so each test fails with the start error
        // before its body runs. An empty string means the server is up.
        startError = orthanc->start(options);
    }
    static void TearDownTestSuite() {
        // The server goes before the folder because its own directory lies inside it.
        orthanc.reset();
        folder.reset();
    }
    void SetUp() override { ASSERT_EQ(startError, "") << "Orthanc could not be started"; }

    // Port 0 stands for Orthanc's own port, which is looked up at the time of the call, after the
    // server has started.
    static DicomPeer peer(const std::string& calledAe = "ARCHIVE", std::uint16_t port = 0) {
        DicomPeer p;
        p.localAeTitle = kConsoleAe;
        p.server = {calledAe, "127.0.0.1", port ? port : orthanc->dicomPort()};
        p.connectTimeoutSeconds = 5;
        p.replyTimeoutSeconds = 10;
        return p;
    }

    // Runs the tool inside the test process and returns its exit code. Both strings are
    // overwritten, so after a second call they hold that call's output alone.
    static int runCli(std::vector<std::string> args, std::string& out, std::string& err) {
        // The program name has to go in before the loop takes c_str() pointers, since inserting
        // later would move the strings and leave argv dangling.
        args.insert(args.begin(), "ostrel-cli");
        std::vector<const char*> argv;
        for (const std::string& a : args) {
            argv.push_back(a.c_str());
        }
        std::ostringstream o, e;
        const int code = cli::runTool(static_cast<int>(argv.size()), argv.data(), o, e);
        out = o.str();
        err = e.str();
        return code;
    }

    // None of the tests creates this file, so server, AE title and port come from the arguments
    // given in the test.
    static std::string noSettings() { return (folder->path() / "no-console.ini").string(); }

    static inline std::unique_ptr<TempFolder> folder;
    static inline std::unique_ptr<OrthancServer> orthanc;
    static inline std::uint16_t commitPort = 0;
    static inline std::string startError;
};

// A peer that takes the connection and then says nothing.
class SilentPeer {
public:
    // There is no accept() call: the kernel completes the handshake for connections waiting in the
    // listen queue, so a client connects successfully and then waits for a reply in vain.
    SilentPeer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Zero initialisation leaves the port at 0, which lets the kernel pick a free one at bind;
        // getsockname then reads it back.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd_, 4);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
        // The address holds the port in network byte order, while callers expect host order.
        port_ = ntohs(address.sin_port);
    }
    ~SilentPeer() { ::close(fd_); }
    std::uint16_t port() const { return port_; }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

TEST_F(ArchiveAgainstOrthanc, VerificationSucceedsAndItsFailuresAreToldApart) {
    SilentPeer silent;
    const std::uint16_t closed = test::freeLoopbackPort();
    struct Case {
        const char* name;
        DicomPeer peer;
        bool ok;
        const char* says;
    };
    // One second for each timeout instead of 5 and 10, because this case has to run into the
    // timeout to pass.
    DicomPeer silentPeer = peer("ARCHIVE", silent.port());
    silentPeer.connectTimeoutSeconds = 1;
    silentPeer.replyTimeoutSeconds = 1;
    const Case cases[] = {
        {"known", peer(), true, "answered"},
        {"unknown called AE", peer("NOSUCHAE"), false, "rejected the association"},
        {"nothing listening", peer("ARCHIVE", closed), false, "refused the connection"},
        {"silent peer", silentPeer, false, "did not answer"},
    };
    for (const Case& c : cases) {
        const PeerResult result = echoServer(c.peer);
        EXPECT_EQ(result.ok, c.ok) << c.name << ": " << result.message;
        EXPECT_NE(result.message.find(c.says), std::string::npos) << c.name << ": " << result.message;
        // Successes and failures alike must name the server they are about.
        EXPECT_NE(result.message.find(c.peer.server.text()), std::string::npos) << c.name << ": " << result.message;
    }
}

TEST_F(ArchiveAgainstOrthanc, WorklistReturnsThePatientsScheduledOnThisStation) {
    // The empty date matches any day, so both patients of this station come back, one on the 17th
    // and one on the 18th; PID003 belongs to OTHERROOM and must be missing.
    const WorklistResult result = queryWorklist(peer(), {kConsoleAe, "", "DX"});
    ASSERT_TRUE(result.result.ok) << result.result.message;
    ASSERT_EQ(result.entries.size(), 2u);
    std::set<std::string> ids;
    for (const WorklistEntry& entry : result.entries) {
        ids.insert(entry.patientId);
        const auto expected = std::find_if(scheduled().begin(), scheduled().end(),
                                           [&](const ScheduledPatient& p) { return p.patientId == entry.patientId; });
        ASSERT_NE(expected, scheduled().end()) << entry.patientId;
        EXPECT_EQ(entry.patientName, expected->patientName);
        EXPECT_EQ(entry.patientBirthDate, expected->birthDate);
        EXPECT_EQ(entry.patientSex, expected->sex);
        EXPECT_EQ(entry.accessionNumber, expected->accessionNumber);
        EXPECT_EQ(entry.requestedProcedureDescription, expected->requestedProcedure);
        EXPECT_EQ(entry.studyInstanceUid, expected->studyInstanceUid);
        EXPECT_EQ(entry.scheduledStationAeTitle, kConsoleAe);
        EXPECT_EQ(entry.modality, "DX");
    }
    // The set catches a duplicate: the same patient returned twice would pass the count and every
    // field check above, but leave one id here.
    EXPECT_EQ(ids, (std::set<std::string>{"PID001", "PID002"}));

    // The date narrows the same query to the 18th, which leaves PID002.
    const WorklistResult oneDay = queryWorklist(peer(), {kConsoleAe, "20261218", "DX"});
    ASSERT_TRUE(oneDay.result.ok) << oneDay.result.message;
    ASSERT_EQ(oneDay.entries.size(), 1u);
    EXPECT_EQ(oneDay.entries[0].patientId, "PID002");

    const WorklistResult rejected = queryWorklist(peer("NOSUCHAE"), {kConsoleAe, "", "DX"});
    EXPECT_FALSE(rejected.result.ok);
    EXPECT_TRUE(rejected.entries.empty());
}

TEST_F(ArchiveAgainstOrthanc, ToolListsTheWorklistAsJson) {
    std::string out, err;
    ASSERT_EQ(
        runCli({"worklist", "--server", orthanc->address(), "--aet", kConsoleAe, "--settings", noSettings(), "--json"},
               out, err),
        0)
        << err;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(out));
    ASSERT_TRUE(document.isArray()) << out;
    std::set<std::string> names;
    for (const QJsonValue& entry : document.array()) {
        names.insert(entry.toObject().value("patientName").toString().toStdString());
    }
    EXPECT_EQ(names, (std::set<std::string>{"Doe^Jane", "Müller^Anna"}));

    // The address lacks its port. That is a usage error with exit code 2 and a hint at the
    // expected form, unlike the failed send below, which returns 1.
    EXPECT_EQ(runCli({"worklist", "--server", "ARCHIVE@127.0.0.1", "--settings", noSettings()}, out, err), 2);
    EXPECT_NE(err.find("AE@HOST:PORT"), std::string::npos) << err;
}

TEST_F(ArchiveAgainstOrthanc, ToolStoresAndCommitsFilesThatArriveWhole) {
    const test::PatientFiles who{"Doe^Jane", "PID001", "ACC001"};
    const std::vector<std::filesystem::path> files = test::writeDxFiles(folder->path(), who, 2, "sent");
    ASSERT_EQ(files.size(), 2u);
    std::string out, err;
    // The commitment port must be the one Orthanc was configured with, or its report would not
    // reach the tool.
    ASSERT_EQ(runCli({"send", files[0].string(), files[1].string(), "--server", orthanc->address(), "--aet", kConsoleAe,
                      "--settings", noSettings(), "--commit", "--commit-port", std::to_string(commitPort)},
                     out, err),
              0)
        << out << err << orthanc->log();
    for (const std::filesystem::path& file : files) {
        std::string why;
        const InstanceRef ref = readInstanceRef(file, &why);
        ASSERT_FALSE(ref.sopInstanceUid.empty()) << why;
        EXPECT_NE(out.find("committed " + ref.sopInstanceUid), std::string::npos) << out;
        // The archive holds it, with the patient as we sent it.
        const test::HttpReply found =
            orthanc->request("POST", "/tools/find",
                             "{\"Level\": \"Instance\", \"Expand\": true, \"Query\": {\"SOPInstanceUID\": \"" +
                                 ref.sopInstanceUid + "\"}}");
        ASSERT_EQ(found.status, 200) << found.body;
        // The search returns Orthanc's own ID for the instance, and the second request needs that
        // ID to read the tags back as plain strings.
        const QJsonArray instances = json(found).toArray();
        ASSERT_EQ(instances.size(), 1) << found.body;
        const std::string id = instances[0].toObject().value("ID").toString().toStdString();
        const QJsonObject tags = json(orthanc->get("/instances/" + id + "/simplified-tags")).toObject();
        EXPECT_EQ(tags.value("PatientName").toString().toStdString(), who.patientName);
        EXPECT_EQ(tags.value("PatientID").toString().toStdString(), who.patientId);
        EXPECT_EQ(tags.value("AccessionNumber").toString().toStdString(), who.accessionNumber);
        // What we store passes the standard's own verifier.
        const std::string command = "dciodvfy '" + file.string() + "' 2>&1";
        // With pclose as the deleter, the pipe is also closed when an assertion leaves the test
        // early.
        std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
        ASSERT_TRUE(pipe);
        std::string report;
        std::array<char, 4096> buffer;
        // A line longer than the buffer arrives in pieces. They are joined before the search, so a
        // word split between two reads is still found.
        while (std::fgets(buffer.data(), buffer.size(), pipe.get())) {
            report += buffer.data();
        }
        EXPECT_EQ(report.find("Error"), std::string::npos) << report;
    }

    // A file that is not DICOM makes the whole send fail, and the other file is still stored.
    const std::filesystem::path notDicom = folder->path() / "not.dcm";
    test::writeText(notDicom, "not a DICOM file");
    // The good file comes first and must still be reported as stored, although the exit code tells
    // of the failure.
    EXPECT_EQ(runCli({"send", files[0].string(), notDicom.string(), "--server", orthanc->address(), "--aet", kConsoleAe,
                      "--settings", noSettings()},
                     out, err),
              1);
    EXPECT_NE(out.find("stored " + files[0].string()), std::string::npos) << out;
    EXPECT_NE(err.find("not a DICOM file"), std::string::npos) << err;
}

TEST_F(ArchiveAgainstOrthanc, ItTakesNoPerformedProcedureStepsAndThatIsNoError) {
    PerformedStep step;
    step.sopInstanceUid = "1.2.826.0.1.3680043.10.543.7801";
    step.patientName = "Doe^Jane";
    step.patientId = "PID001";
    step.stationAeTitle = kConsoleAe;
    step.startDate = "20261218";
    step.startTime = "093000";
    // Two separate answers are checked: ok stays true because the archive was reached, while
    // offered is false because it does not accept this service. A caller can then carry on without
    // treating it as an error.
    const PerformedStepResult created = createPerformedStep(peer(), step);
    EXPECT_TRUE(created.result.ok) << created.result.message;
    EXPECT_FALSE(created.offered);
    EXPECT_EQ(created.result.message, orthanc->address() + " does not take performed procedure steps");
}

TEST_F(ArchiveAgainstOrthanc, CommitmentOfAnInstanceTheArchiveDoesNotHoldFails) {
    // Listening and expect() come before the request, because the archive sends its report over a
    // connection of its own and may do so before waitFor is reached.
    CommitmentListener listener(kConsoleAe, commitPort, {"ARCHIVE"});
    ASSERT_EQ(listener.start(), "");
    const std::string transaction = freshTransactionUid();
    listener.expect(transaction, "ARCHIVE");
    // The class is a regular digital X-ray image, but no test stores an instance with this UID.
    const InstanceRef missing{"1.2.840.10008.5.1.4.1.1.1.1", "1.2.826.0.1.3680043.10.543.9991"};
    const CommitmentRequestResult request = requestCommitment(peer(), transaction, {missing}, 0);
    // Success here means that the archive took the request; whether it holds the instance is told
    // in the report.
    ASSERT_TRUE(request.result.ok) << request.result.message;
    // The result is empty if no report arrives within 60 seconds, and the server's log is then
    // printed.
    const std::optional<CommitmentReport> report = listener.waitFor(transaction, std::chrono::seconds(60));
    ASSERT_TRUE(report) << orthanc->log();
    EXPECT_TRUE(report->committed.empty());
    ASSERT_EQ(report->failed.size(), 1u);
    EXPECT_EQ(report->failed[0].instance, missing);
    EXPECT_EQ(report->archiveAeTitle, "ARCHIVE");
}

}  // namespace
}  // namespace ostrel::archive
