// Calls into the program on the real VM and host: what reached the program (kinds, order,
// the receiver's place) and when.
#include "runtime/natives/nvx_vm_entry.h"

#include "runtime/natives/nvx_instance.h"
#include "runtime/natives/testing/nvx_echo_test_host.h"

namespace {

using namespace nvx_test;
using VMEntryTest = EchoHostTest;

// Each case makes one call and compares the whole echo: the export's number, the int slots, then
// the reference slots with the receiver last. Ints come ahead of references whatever the C++
// parameter order, so metaRefresh's 5 and 1 precede its text.
TEST_F(VMEntryTest, ProceduralEntriesPassTheirArgumentsInOrderWithTheReceiverLast) {
  BootEcho();
  const int32_t blocks[] = {4, 5, 6};
  const uint8_t bytes[] = {1, 2};
  struct Case {
    const char* name;
    std::function<int()> call;
    std::string echo;
  } cases[] = {
      {"metaRefresh", [&] { return NvxVMEntry_metaRefresh(instance(), Page(kPage), "http://x/", -1, 5, 1); },
       "0: 5 1 \"http://x/\" listener"},
      // Booleans arrive as 0 or 1 by their low byte; empty byte sequences as null.
      {"readHeader",
       [&] {
         // Length 1 cuts "ab" to "a", and a valid bytes pointer with count 0 still arrives as
         // null. 0x100 has a low byte of 0 and gives 0; 0x201 gives 1.
         return NvxVMEntry_readHeader(instance(), Page(kPage), 1, 2, "ab", 1, nullptr, 0, bytes, 0, 0x100, 0x201, 9);
       },
       "1: 1 2 0 1 9 \"a\" null null listener"},
      {"contentBlocks", [&] { return NvxVMEntry_contentBlocksChanged(instance(), Page(kPage), blocks, 3); },
       "6: i[4,5,6] listener"},
      {"no blocks", [&] { return NvxVMEntry_contentBlocksChanged(instance(), Page(kPage), blocks, 0); },
       "6: null listener"},
      {"download",
       [&] {
         // The long needs more than 32 bits and takes a reference slot, so it is echoed after the
         // texts and the null bytes. The final 7 is a boolean: it arrives as 1, at the front with
         // the ints.
         return NvxVMEntry_downloadRequest(instance(), Page(kPage), "a", -1, "b", -1, "c", -1, "d", -1, nullptr, 0,
                                           -5000000000LL, 7);
       },
       "8: 1 \"a\" \"b\" \"c\" \"d\" null L-5000000000 listener"},
      {"fontData", [&] { return NvxVMEntry_varkCalculatingFontData(instance(), 42); }, "13: 42"},
      {"payload", [&] { return NvxVMEntry_speedDialPushNewPayload(instance(), 1, 2, "t", -1, "u", 1, bytes, 2); },
       "19: 1 2 \"t\" \"u\" b[1,2]"},
      {"dataHandlerPayload", [&] { return NvxVMEntry_dataHandlerPayload(instance(), handler_.ptr, bytes, 2, 0, 2); },
       "27: 0 2 b[1,2] handler"},
      {"pushedSpeedDial",
       [&] { return NvxVMEntry_processPushedSpeedDial(instance(), 0x200, bytes, 1, "x", -1, nullptr, 0, 3, 4); },
       "150: 0 3 4 b[1] \"x\" null"},
      {"timer", [&] { return NvxVMEntry_timerExpired(instance()); }, "24:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gEchoes.clear();
    EXPECT_EQ(c.call(), NVX_OK);
    EXPECT_EQ(gEchoes, Echoes{c.echo});
  }
}

TEST_F(VMEntryTest, ReceiversThatAreMissingOrNull) {
  BootEcho();
  // A page whose browser has no listener yet hears nothing, and that is no failure.
  EXPECT_EQ(NvxVMEntry_stateChanged(instance(), Page(kPageWithoutListener), 1), NVX_OK);
  EXPECT_EQ(NvxVMEntry_stateChanged(instance(), Page(kPageWithoutVMObject), 1), NVX_OK);
  EXPECT_EQ(NvxVMEntry_stateChanged(instance(), nullptr, 1), NVX_INVALID_ARGUMENT);
  EXPECT_EQ(NvxVMEntry_dataHandlerClosed(instance(), 0), NVX_INVALID_ARGUMENT);
  // 99 is there to be overwritten: ReceiverRef starts its result at 0 and stores it in *out even
  // when CallWithReceiver refuses the zero receiver.
  dovra_ref_t rects = 99;
  EXPECT_EQ(NvxVMEntry_getFocusedLinkRects(instance(), 0, &rects), NVX_INVALID_ARGUMENT);
  EXPECT_EQ(rects, 0u);
  EXPECT_TRUE(gEchoes.empty());
  // The overlay's exports answer what the program returns (here the receiver itself).
  EXPECT_EQ(NvxVMEntry_getLinkCandidateRects(instance(), browser_.ptr, &rects), NVX_OK);
  EXPECT_EQ(rects, browser_.ptr);
  EXPECT_EQ(gEchoes, Echoes{"195: browser"});
}

// Each pair given to BootEcho is the number of ints and references the image's function declares.
// stateChanged needs {1, 1}, its int and its receiver, so {2, 1} is refused before anything runs.
TEST_F(VMEntryTest, AnImageThatDeclaresOtherArgumentsRunsNothing) {
  // stateChanged with an int too many, varkCalculatingFontData with one too few, closed
  // without a slot for its receiver, timerExpired with an unexpected reference.
  BootEcho({{4, {2, 1}}, {13, {0, 0}}, {28, {0, 0}}, {24, {0, 1}}});
  EXPECT_EQ(NvxVMEntry_stateChanged(instance(), Page(kPage), 1), NVX_OVERFLOW);
  EXPECT_EQ(NvxVMEntry_varkCalculatingFontData(instance(), 1), NVX_OVERFLOW);
  EXPECT_EQ(NvxVMEntry_dataHandlerClosed(instance(), handler_.ptr), NVX_OVERFLOW);
  EXPECT_EQ(NvxVMEntry_timerExpired(instance()), NVX_OVERFLOW);
  EXPECT_TRUE(gEchoes.empty());
  // The released calls left the VM usable.
  EXPECT_EQ(NvxVMEntry_connectionError(instance(), Page(kPage), 3), NVX_OK);
  EXPECT_EQ(gEchoes, Echoes{"11: 3 listener"});
}

// 0xC3 opens a two-byte sequence that '(' cannot continue, and 0xFF occurs nowhere in UTF-8. One
// bad text has an explicit length and the other is measured to its NUL, so both ways are covered.
TEST_F(VMEntryTest, ATextThatIsNotUTF8FailsAfterReleasingTheCall) {
  BootEcho();
  EXPECT_EQ(NvxVMEntry_dynamicContentNewCampaign(instance(), "\xC3(", 2), NVX_FAILED);
  EXPECT_EQ(NvxVMEntry_dataHandlerError(instance(), handler_.ptr, 1, "ok\xFF", -1), NVX_FAILED);
  EXPECT_TRUE(gEchoes.empty());
  EXPECT_EQ(NvxVMEntry_dynamicContentNewCampaign(instance(), "caf\xC3\xA9", -1), NVX_OK);
  EXPECT_EQ(gEchoes, Echoes{"17: \"caf\xC3\xA9\""});
}

TEST_F(VMEntryTest, AnExceptionOfTheProgramBecomesAStatus) {
  // Export 30 divides by zero (exception 22); export 21 throws a null pointer (28).
  Boot(
      ".func e30 ints=1 export=30\n    push_1 push_0 div return\n"
      ".func e21 export=21\n    push_null throw\n");
  // The status depends on the exception that ended the call: division by zero becomes NVX_FAILED,
  // the null pointer NVX_INVALID_ARGUMENT. The argument 6 only fills the declared int slot; e30
  // divides its own constants.
  EXPECT_EQ(NvxVMEntry_connectionTypeChanged(instance(), 6), NVX_FAILED);
  EXPECT_EQ(NvxVMEntry_synchronizeSavedPages(instance()), NVX_INVALID_ARGUMENT);
}

TEST_F(VMEntryTest, QueuedCallsRunInALaterTurnInPostingOrder) {
  BootEcho();
  EXPECT_EQ(NvxVMEntry_queueStateChanged(instance(), Page(kPage), 1), NVX_OK);
  EXPECT_EQ(NvxVMEntry_queueConnectionError(instance(), Page(kPage), 4), NVX_OK);
  // A null array is posted as null, not taken for a failed copy: Queue reports no memory only when
  // a non-null source yields a null copy.
  EXPECT_EQ(NvxVMEntry_queueResetClearedSpeedDials(instance(), nullptr, 0), NVX_OK);
  EXPECT_EQ(NvxVMEntry_queueStateChanged(instance(), Page(kPage), 2), NVX_OK);
  EXPECT_TRUE(gEchoes.empty()) << "nothing runs inside the caller's turn";
  RunQueue();
  EXPECT_EQ(gEchoes, (Echoes{"4: 1 listener", "11: 4 listener", "152: null", "4: 2 listener"}));
}

TEST_F(VMEntryTest, QueuedCallsOwnCopiesOfTheirArguments) {
  BootEcho();
  char text[] = "Error";
  uint8_t bytes[] = {1, 2, 3};
  int32_t blocks[] = {7, 8};
  // The length -1 is resolved while copying, so the record already holds five bytes of its own
  // when text[0] changes below.
  EXPECT_EQ(NvxVMEntry_queueDataHandlerError(instance(), handler_.ptr, -1, text, -1), NVX_OK);
  EXPECT_EQ(NvxVMEntry_queueProcessPushedSpeedDialGroup(instance(), 0x100, text, 3, bytes, 3), NVX_OK);
  EXPECT_EQ(NvxVMEntry_queueContentBlocksChanged(instance(), Page(kPage), blocks, 2), NVX_OK);
  // The empty text stays distinct from the null ones: its copy still has a block for the NUL, so
  // it arrives as "". 1LL << 40 is 1099511627776, too wide for one int, and the boolean 2 arrives
  // as 1.
  EXPECT_EQ(NvxVMEntry_queueDownloadRequest(instance(), Page(kPage), text, 1, nullptr, 0, "", 0, nullptr, 0, nullptr, 0,
                                            1LL << 40, 2),
            NVX_OK);
  // The caller's buffers change before the calls run.
  text[0] = 'X';
  bytes[0] = 9;
  blocks[0] = 0;
  RunQueue();
  EXPECT_EQ(gEchoes, (Echoes{"29: -1 \"Error\" handler", "149: 0 \"Err\" b[1,2,3]", "6: i[7,8] listener",
                             "8: 1 \"E\" null \"\" null null L1099511627776 listener"}));
}

TEST_F(VMEntryTest, QueuedFormsRefuseWhatCouldNeverRun) {
  BootEcho();
  EXPECT_EQ(NvxVMEntry_queueStateChanged(instance(), nullptr, 1), NVX_INVALID_ARGUMENT);
  EXPECT_EQ(NvxVMEntry_queuePushNotification(instance(), 0), NVX_INVALID_ARGUMENT);
  const uint8_t bytes[] = {1};
  // The pointer is non-null, so it is the negative count that Queue refuses, before it allocates a
  // record.
  EXPECT_EQ(NvxVMEntry_queueResetSpeedDialV2Usage(instance(), bytes, -1), NVX_INVALID_ARGUMENT);
  RunQueue();
  EXPECT_TRUE(gEchoes.empty());
}

// NVX_OK here says only that a record was posted. The listener is looked up when the record runs,
// and the distinct states 1, 2 and 3 show which call got through.
TEST_F(VMEntryTest, AQueuedPageCallsItsListenerThroughItsBrowserObject) {
  BootEcho();
  // A page the program never got is queued with no VM object: it resolves to none and
  // nothing runs; a page without a listener runs nothing either.
  EXPECT_EQ(NvxVMEntry_queueStateChanged(instance(), Page(kPageWithoutVMObject), 1), NVX_OK);
  EXPECT_EQ(NvxVMEntry_queueStateChanged(instance(), Page(kPageWithoutListener), 2), NVX_OK);
  EXPECT_EQ(NvxVMEntry_queueStateChanged(instance(), Page(kPage), 3), NVX_OK);
  RunQueue();
  EXPECT_EQ(gEchoes, Echoes{"4: 3 listener"});
}

TEST_F(VMEntryTest, QueuedCallsKeepTheirObjectsAliveAcrossACollection) {
  BootEcho();
  ASSERT_EQ(dovra_new_ref_array(vm(), 2, &headers_.ptr, nullptr), nullptr);
  // No handle follows this bare reference, so it goes into the array before anything else is
  // allocated. Element 1 stays unset and is echoed as null.
  dovra_ref_t name = 0;
  ASSERT_EQ(dovra_new_string(vm(), "Content-Type", &name), nullptr);
  dovra_ref_array_set(vm(), headers_.ptr, 0, name);
  EXPECT_EQ(NvxVMEntry_queueDataHandlerConnected(instance(), handler_.ptr, 200, "HTTP/1.1 200 OK", -1, headers_.ptr),
            NVX_OK);
  // The test lets go of the handler and the headers (an int[] and a String[] here, to be
  // told apart from whatever could take their places); only the queued record holds them.
  int32_t* marker = nullptr;
  // Reusing handler_ for the int[] ends the test's hold on the first handler, which the queued
  // record must now keep alive by itself.
  ASSERT_EQ(dovra_new_int_array(vm(), 1, &handler_.ptr, &marker), nullptr);
  *marker = 42;
  EXPECT_EQ(NvxVMEntry_queueDataHandlerClosed(instance(), handler_.ptr), NVX_OK);
  dovra_handle_unregister(vm(), &handler_);
  dovra_handle_unregister(vm(), &headers_);
  handler_.ptr = headers_.ptr = 0;
  gNames = {{"listener", &listener_}};
  EXPECT_EQ(dovra_gc(vm(), 99), nullptr);
  // New objects can take the room the collection freed, so a stale reference in a record could
  // meet one of these instead of its own object.
  for (int i = 0; i < 64; i++) {
    dovra_ref_t junk = 0;
    ASSERT_EQ(dovra_new_object(vm(), 3, kSlotObject, &junk), nullptr);
  }
  RunQueue();
  EXPECT_EQ(gEchoes, (Echoes{"26: 200 \"HTTP/1.1 200 OK\" [\"Content-Type\",null] object", "28: i[42]"}));
}

TEST_F(VMEntryTest, ARecordThatComesDueAfterShutdownIsDropped) {
  BootEcho();
  EXPECT_EQ(NvxVMEntry_queueDataHandlerError(instance(), handler_.ptr, 1, "late", -1), NVX_OK);
  EXPECT_EQ(NvxVMEntry_queueStateChanged(instance(), Page(kPage), 1), NVX_OK);
  for (dovra_handle_t* h : {&listener_, &browser_, &handler_, &headers_}) dovra_handle_unregister(vm(), h);
  for (auto& [page, wrapper] : gPages) NvxObjectWrapper_release(wrapper);
  gPages.clear();
  PellixRuntime::shutdown();
  // Both records come due now: RunQueuedCall finds that the program may no longer be entered,
  // calls nothing and still frees the copies. It reads the instance, so runtime_ is reset only
  // afterwards.
  RunQueue();
  EXPECT_TRUE(gEchoes.empty());
  runtime_.reset();
}

// A counter fills two fields, the low word and then its sign extension: -2 becomes -2,-1 and 5
// becomes 5,0.
TEST_F(VMEntryTest, DataUsageIsSentAsFiveSixtyFourBitCounters) {
  BootEcho();
  EXPECT_EQ(NvxVMEntry_sendDataUsage(instance(), 1, -2, 3, 0, 5), NVX_OK);
  EXPECT_EQ(gEchoes, Echoes{"22: usage{1,0,-2,-1,3,0,0,0,5,0}"});
}

}  // namespace
