/*
 * Checks how ConsentPolicy turns a detected call, or a start by hand, into permission to record.
 * request() makes an offer, accept() turns the pending offer into a grant, decline() drops it, and
 * a grant lasts until stop() or the end of its call. Offers and grants are compared whole, so
 * account, epoch, sequence and call all count. The sets of suppressed and ended calls are what
 * keeps a call from being offered again.
 */
#include "Meetings/ConsentPolicy.h"

#include <gtest/gtest.h>

namespace vrell {
namespace {

MeetingDetectedCall call(std::uint64_t sequence)
{
    // One epoch serves the whole run, so callA and callB differ by sequence alone, like two calls
    // found by the same detector.
    static const QUuid detectionEpoch = QUuid::createUuid();
    return {detectionEpoch, sequence, MeetingApp::catalog().front()};
}

const MeetingDetectedCall callA = call(1);
const MeetingDetectedCall callB = call(2);

class ConsentPolicyTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so the first offer here has sequence 1.
    ConsentPolicy policy{"account-1", true};
};

TEST_F(ConsentPolicyTest, MakesNoOfferWhenSwitchedOffOrWithoutAnAccount)
{
    ConsentPolicy off("account-1", false);
    EXPECT_EQ(off.request(callA), std::nullopt);
    ConsentPolicy signedOut("", true);
    EXPECT_EQ(signedOut.request(callA), std::nullopt);
    EXPECT_EQ(signedOut.request(std::nullopt), std::nullopt);
    // A refused request uses up no sequence number.
    EXPECT_EQ(signedOut.sequence(), 0u);
}

TEST_F(ConsentPolicyTest, RepeatsThePendingOfferForTheSameCall)
{
    const auto first = policy.request(callA);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, (ConsentPolicy::Request{"account-1", policy.epoch(), 1, callA}));
    // Asking again hands back the pending offer under its old number, so repeated requests for one
    // call do not advance the sequence.
    EXPECT_EQ(policy.request(callA), first);
    EXPECT_EQ(policy.sequence(), 1u);
    // An empty call means notes started by hand.
    const auto manual = ConsentPolicy("account-1", true).request(std::nullopt);
    ASSERT_TRUE(manual);
    EXPECT_EQ(manual->call, std::nullopt);
}

TEST_F(ConsentPolicyTest, AReplacedOfferIsNeverMadeAgain)
{
    ASSERT_TRUE(policy.request(callA));
    const auto forB = policy.request(callB);
    ASSERT_TRUE(forB);
    EXPECT_EQ(forB->sequence, 2u);
    EXPECT_TRUE(policy.suppressedCalls().contains(callA));
    // The refusal leaves the newer offer standing: B is still pending afterwards.
    EXPECT_EQ(policy.request(callA), std::nullopt);
    EXPECT_EQ(policy.pendingRequest(), forB);
}

TEST_F(ConsentPolicyTest, ManualAndCallOffersReplaceEachOther)
{
    ASSERT_TRUE(policy.request(callA));
    ASSERT_TRUE(policy.request(std::nullopt));
    EXPECT_TRUE(policy.suppressedCalls().contains(callA));

    ConsentPolicy other("account-1", true);
    ASSERT_TRUE(other.request(std::nullopt));
    const auto forA = other.request(callA);
    ASSERT_TRUE(forA);
    // An offer made by hand has no call to suppress, so replacing it leaves the set empty, though
    // the sequence still advances.
    EXPECT_TRUE(other.suppressedCalls().isEmpty());
    EXPECT_EQ(forA->sequence, 2u);
}

TEST_F(ConsentPolicyTest, AcceptsOnlyThePendingOfferOfAnOngoingCall)
{
    const auto forA = policy.request(callA);
    ASSERT_TRUE(forA);
    auto stale = *forA;
    stale.sequence = 7;
    // A mismatch in one field refuses the request but keeps the offer pending; the correct copy is
    // still accepted below.
    EXPECT_EQ(policy.accept(stale), std::nullopt);
    auto otherAccount = *forA;
    otherAccount.accountID = "account-2";
    EXPECT_EQ(policy.accept(otherAccount), std::nullopt);

    const auto grant = policy.accept(*forA);
    ASSERT_TRUE(grant);
    EXPECT_EQ(*grant, (ConsentPolicy::Grant{"account-1", policy.epoch(), 1, callA}));
    EXPECT_EQ(policy.pendingRequest(), std::nullopt);
    EXPECT_EQ(policy.activeGrant(), grant);
    // Accepting suppresses the call at once, so it is not offered a second time after its
    // recording stops.
    EXPECT_TRUE(policy.suppressedCalls().contains(callA));
    EXPECT_TRUE(policy.permitsCapture(*grant));

    ConsentPolicy ending("account-1", true);
    const auto offered = ending.request(callA);
    ASSERT_TRUE(offered);
    // callEnded() returns whether a recording ended with the call. Here there was just an offer,
    // so the answer is false although the offer is dropped.
    EXPECT_FALSE(ending.callEnded(callA));
    EXPECT_EQ(ending.accept(*offered), std::nullopt);
    EXPECT_EQ(ending.pendingRequest(), std::nullopt);
}

TEST_F(ConsentPolicyTest, OffersNothingWhileARecordingRuns)
{
    const auto grant = policy.accept(*policy.request(callA));
    ASSERT_TRUE(grant);
    EXPECT_EQ(policy.request(callB), std::nullopt);
    EXPECT_EQ(policy.request(std::nullopt), std::nullopt);
    EXPECT_TRUE(policy.callEnded(callA));
    EXPECT_FALSE(policy.permitsCapture(*grant));
    // The refusal during the recording did not suppress B, so it can be offered now.
    EXPECT_TRUE(policy.request(callB));
}

TEST_F(ConsentPolicyTest, ADeclinedOfferIsSuppressedAndCannotBeDeclinedTwice)
{
    const auto forA = policy.request(callA);
    ASSERT_TRUE(forA);
    EXPECT_TRUE(policy.decline(*forA));
    EXPECT_TRUE(policy.suppressedCalls().contains(callA));
    EXPECT_EQ(policy.pendingRequest(), std::nullopt);
    EXPECT_FALSE(policy.decline(*forA));
    EXPECT_EQ(policy.request(callA), std::nullopt);

    // Declining does not depend on meeting notes being on.
    ConsentPolicy off("account-1", false);
    EXPECT_FALSE(off.decline(*forA));
}

TEST_F(ConsentPolicyTest, AnEndedCallIsNeverOffered)
{
    // No recording ran, hence false, but the call is still remembered as ended.
    EXPECT_FALSE(policy.callEnded(callA));
    EXPECT_TRUE(policy.endedCalls().contains(callA));
    EXPECT_EQ(policy.request(callA), std::nullopt);

    const auto forB = policy.request(callB);
    ASSERT_TRUE(forB);
    ASSERT_TRUE(policy.decline(*forB));
    EXPECT_FALSE(policy.callEnded(callB));
    // Ending moves a declined call from the suppressed set to the ended one.
    EXPECT_FALSE(policy.suppressedCalls().contains(callB));
    EXPECT_TRUE(policy.endedCalls().contains(callB));
}

TEST_F(ConsentPolicyTest, ACallEndingNeverEndsNotesStartedByHand)
{
    const auto grant = policy.accept(*policy.request(std::nullopt));
    ASSERT_TRUE(grant);
    // This grant carries no call, so the end of callA does not match it.
    EXPECT_FALSE(policy.callEnded(callA));
    EXPECT_TRUE(policy.permitsCapture(*grant));
    EXPECT_EQ(policy.stop(), grant);
    EXPECT_FALSE(policy.permitsCapture(*grant));
}

TEST_F(ConsentPolicyTest, StopEndsConsentAndSuppressesItsCall)
{
    ConsentPolicy idle("account-1", true);
    EXPECT_EQ(idle.stop(), std::nullopt);
    EXPECT_TRUE(idle.suppressedCalls().isEmpty());
    EXPECT_TRUE(idle.endedCalls().isEmpty());

    ASSERT_TRUE(idle.request(callA));
    // With an offer but no grant, stop() has nothing to return, yet it still drops the offer and
    // suppresses its call.
    EXPECT_EQ(idle.stop(), std::nullopt);
    EXPECT_TRUE(idle.suppressedCalls().contains(callA));
    EXPECT_EQ(idle.pendingRequest(), std::nullopt);

    const auto grant = policy.accept(*policy.request(callB));
    ASSERT_TRUE(grant);
    EXPECT_EQ(policy.stop(), grant);
    EXPECT_EQ(policy.activeGrant(), std::nullopt);
    EXPECT_TRUE(policy.suppressedCalls().contains(callB));
    EXPECT_EQ(policy.request(callB), std::nullopt);
}

TEST_F(ConsentPolicyTest, PermitsCaptureOnlyUnderTheCurrentGrant)
{
    const auto grant = policy.accept(*policy.request(callA));
    ASSERT_TRUE(grant);
    auto otherAccount = *grant;
    otherAccount.accountID = "account-2";
    EXPECT_FALSE(policy.permitsCapture(otherAccount));
    auto otherSequence = *grant;
    otherSequence.sequence = 2;
    EXPECT_FALSE(policy.permitsCapture(otherSequence));

    // The owner replaces the policy when the setting changes or the account
    // goes: a grant from before is dead, whatever its fields say.
    policy = ConsentPolicy("account-1", true);
    EXPECT_FALSE(policy.permitsCapture(*grant));
    // Handing over the grant's own epoch means that the refusal cannot rest on a differing epoch.
    policy = ConsentPolicy("account-1", false, grant->epoch);
    EXPECT_FALSE(policy.permitsCapture(*grant));
    EXPECT_EQ(policy.accept(ConsentPolicy::Request{grant->accountID, grant->epoch, 1, callA}), std::nullopt);
}

} // namespace
} // namespace vrell
