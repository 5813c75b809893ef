// The PostgreSQL engine's statements: every one it runs after start-up, by name, each prepared
// on every connection.
#pragma once

#include <string>

namespace zestory::server::pg {

// Every statement the engine runs after start-up; all values travel as parameters.
enum Stmt {
    kLogin,
    kGetPlayer,
    kUpdateProfile,
    kSetTutorial,
    kWallet,
    kIncScratch,
    kIncLottery,
    kAddSpecial,
    kSetTwoDay,
    kRestartPeriod,
    kSetLines,
    kDeleteLines,
    kInsertDraw,
    kGetDraw,
    kInsertSeed,
    kGetSeed,
    kLockPlayer,
    kLastLedger,
    kSetBalances,
    kInsertLedger,
    kAddWinner,
    kAddRedemption,
    kPruneWinners,
    kListWinners,
    kWinnersVersion,
    kLedger,
    kRedemptions,
    kMarkPaid,
    kLedgerStats,
    kRedemptionStates,
    kArchiveBatch,
    kDeleteLedger,
    kRevealSeed,
    kInsertAnchor,
    kGetAnchor,
    kListAnchors,
    kRecentDrawIds,
    kPutChallenge,
    kDropExpiredChallenges,
    kTakeChallenge,
    kDeviceKey,
    kRegisterDeviceKey,
    kInsertSession,
    kEndDeviceSessions,
    kDropExpiredSessions,
    kFindSession,
    kTouchSession,
    kRevokeSession,
    kRevokeSessions,
    kListSessions,
    kAllWinners,
    kSetWinnerHidden,
    kAddOperator,
    kFindOperator,
    kSetOperatorLogin,
    kAddAudit,
    kAuditLog,
    kInsertIdentity,
    kGetIdentity,
    kIdentityOfPlayer,
    kDropNonces,
    kInsertNonce,
    kQueueMail,
    kDueMail,
    kClaimMail,
    kInsertAttempt,
    kUpdateMail,
    kOutboxOf,
    kMailAttempts,
    kResendMail,
    kFindPlay,
    kLockPlayerForPlay,
    kInsertPlay,
    kSetPlayWallet,
    kInsertPlayLedger,
    kPlays,
    kPlayerIds,
    kFindClaim,
    kLastClaim,
    kInsertClaim,
    kSetClaimWallet,
    kInsertClaimLedger,
    kClaims,
    kReadLastClaim,
    kStmtCount,
};

struct StmtDef {
    const char* name;
    const char* sql;
    // Safe to send again when the connection broke before the reply came: running it twice has
    // the effect of running it once. Wallet writes, counters, winners and logins are not.
    bool repeatable;
};

extern const StmtDef kStatements[kStmtCount];

// The text of statement `i`.
std::string statement_sql(int i);

}  // namespace zestory::server::pg
