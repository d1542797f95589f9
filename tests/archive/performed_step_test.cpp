// Performed procedure steps against a peer that takes them (the toolkit's own SCP on 127.0.0.1; Debian's Orthanc
// takes none, which archive_orthanc_test checks): what the start and each end carry, and a refusal told.
#include <gtest/gtest.h>

#include <dcmtk/dcmdata/dcitem.h>
#include <dcmtk/dcmdata/dcsequen.h>

#include "performed_step.h"
#include "performed_step_peer.h"

namespace ostrel::archive {
namespace {

using test::PerformedStepPeer;

// The title "RIS" and the address come back in the text of a refusal, as the last test expects.
// The short timeouts keep a silent peer from holding up the run.
DicomPeer peerAt(std::uint16_t port) {
    DicomPeer peer;
    peer.server = {"RIS", "127.0.0.1", port};
    peer.connectTimeoutSeconds = 5;
    peer.replyTimeoutSeconds = 10;
    return peer;
}

// A made-up patient with the fields the tests look for in the start message. No modality is set
// here, although DX is expected there.
PerformedStep janesStep() {
    PerformedStep step;
    step.sopInstanceUid = "1.2.826.0.1.3680043.10.543.7701";
    step.patientName = "Doe^Jane";
    step.patientId = "PID001";
    step.birthDate = "19800101";
    step.sex = "F";
    step.accessionNumber = "ACC001";
    step.studyInstanceUid = "1.2.826.0.1.3680043.10.543.1";
    step.requestedProcedureDescription = "Chest PA";
    step.stationAeTitle = "OSTREL";
    step.startDate = "20261218";
    step.startTime = "093000";
    return step;
}

// Reads from the first item of the scheduled step sequence, because the study UID and the
// accession number are expected inside it, not at the top level of the message. A missing data
// set, sequence or tag gives an empty text, so the comparison in the test fails instead of the
// program crashing. The item still belongs to the data set and is not freed here.
std::string scheduledText(const test::PerformedStepMessage& message, const DcmTagKey& tag) {
    DcmItem* item = nullptr;
    OFString value;
    if (message.data && message.data->findAndGetSequenceItem(DCM_ScheduledStepAttributesSequence, item).good()) {
        item->findAndGetOFString(tag, value);
    }
    return value.c_str();
}

TEST(PerformedStep, TheStartCarriesThePatientAndTheStudyAndEachEndWhatWasMade) {
    PerformedStepPeer peer;
    ASSERT_TRUE(peer.started());
    const PerformedStep step = janesStep();

    const PerformedStepResult created = createPerformedStep(peerAt(peer.port()), step);
    ASSERT_TRUE(created.result.ok) << created.result.message;
    EXPECT_TRUE(created.offered);
    ASSERT_EQ(peer.count(), 1u);
    const auto start = peer.message(0);
    // In DICOM a step is opened with N-CREATE and ended with N-SET; this flag tells which of the
    // two the peer received.
    EXPECT_TRUE(start->create);
    EXPECT_EQ(start->sopInstanceUid, step.sopInstanceUid);
    EXPECT_EQ(start->text(DCM_PerformedProcedureStepStatus), "IN PROGRESS");
    EXPECT_EQ(start->text(DCM_PatientName), "Doe^Jane");
    EXPECT_EQ(start->text(DCM_PatientID), "PID001");
    EXPECT_EQ(start->text(DCM_Modality), "DX");
    EXPECT_EQ(start->text(DCM_PerformedStationAETitle), "OSTREL");
    EXPECT_EQ(start->text(DCM_PerformedProcedureStepStartDate), "20261218");
    // The study links the step to the order it was made for, so it is looked for in the scheduled
    // step attributes.
    EXPECT_EQ(scheduledText(*start, DCM_StudyInstanceUID), step.studyInstanceUid);
    EXPECT_EQ(scheduledText(*start, DCM_AccessionNumber), "ACC001");

    // Two images, so that the check on the second one shows that the whole list is sent and keeps
    // its order.
    const std::vector<InstanceRef> images = {{"1.2.840.10008.5.1.4.1.1.1.1", "1.2.3.4.1"},
                                             {"1.2.840.10008.5.1.4.1.1.1.1", "1.2.3.4.2"}};
    const PerformedStepResult completed = endPerformedStep(peerAt(peer.port()), step.sopInstanceUid, StepEnd::Completed,
                                                           "20261218", "094500", "1.2.3.9", images);
    ASSERT_TRUE(completed.result.ok) << completed.result.message;
    ASSERT_EQ(peer.count(), 2u);
    const auto end = peer.message(1);
    EXPECT_FALSE(end->create);
    // The end must carry the UID of the start, since that is how the peer knows which step it
    // closes.
    EXPECT_EQ(end->sopInstanceUid, step.sopInstanceUid);
    EXPECT_EQ(end->text(DCM_PerformedProcedureStepStatus), "COMPLETED");
    EXPECT_EQ(end->text(DCM_PerformedProcedureStepEndTime), "094500");
    DcmItem* series = nullptr;
    ASSERT_TRUE(end->data->findAndGetSequenceItem(DCM_PerformedSeriesSequence, series).good());
    OFString seriesUid;
    series->findAndGetOFString(DCM_SeriesInstanceUID, seriesUid);
    EXPECT_EQ(seriesUid, "1.2.3.9");
    DcmSequenceOfItems* referenced = nullptr;
    ASSERT_TRUE(series->findAndGetSequence(DCM_ReferencedImageSequence, referenced).good());
    ASSERT_EQ(referenced->card(), 2u);
    OFString second;
    // Items count from 0, so this is the second image.
    referenced->getItem(1)->findAndGetOFString(DCM_ReferencedSOPInstanceUID, second);
    EXPECT_EQ(second, "1.2.3.4.2");

    // A step broken off before any image was made has no series UID and no images, and must still
    // be told to the peer. This UID was not started with the peer, which takes the end
    // nonetheless.
    const PerformedStepResult discontinued =
        endPerformedStep(peerAt(peer.port()), "1.2.3.77.2", StepEnd::Discontinued, "20261218", "095000", "", {});
    ASSERT_TRUE(discontinued.result.ok) << discontinued.result.message;
    ASSERT_EQ(peer.count(), 3u);
    EXPECT_EQ(peer.message(2)->text(DCM_PerformedProcedureStepStatus), "DISCONTINUED");
}

TEST(PerformedStep, ARefusalIsToldWithItsStatus) {
    // The status the peer answers with; it appears below as four hexadecimal digits, leading zero
    // included.
    PerformedStepPeer peer(0x0110);
    ASSERT_TRUE(peer.started());
    const PerformedStepResult created = createPerformedStep(peerAt(peer.port()), janesStep());
    EXPECT_FALSE(created.result.ok);
    // Offered and accepted are separate answers: the step was offered here and still turned down.
    EXPECT_TRUE(created.offered);
    // The whole text is fixed: who refused, at which address, at which stage and with which
    // status.
    EXPECT_EQ(created.result.message, "RIS@127.0.0.1:" + std::to_string(peer.port()) +
                                          " refused the performed procedure step (in progress) (status 0110)");
}

}  // namespace
}  // namespace ostrel::archive
