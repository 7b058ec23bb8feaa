#pragma once
// Qt's QTRY_VERIFY / QTRY_COMPARE in GoogleTest cases. Their checks (QVERIFY, QCOMPARE, QFAIL)
// report to a running Qt test; in a GoogleTest case there is none, and a wait that timed out
// would leave the case silently, as passed. Included after <QTest> (it includes it), the checks
// report the failure to GoogleTest and then leave the case as Qt's do.
#include <QTest>
#include <gtest/gtest.h>

#undef QVERIFY
#define QVERIFY(statement)                                       \
  do {                                                           \
    if (!static_cast<bool>(statement)) {                         \
      ADD_FAILURE() << "still false after the wait: " #statement; \
      return;                                                    \
    }                                                            \
  } while (false)

#undef QCOMPARE
#define QCOMPARE(actual, expected)                                                      \
  do {                                                                                  \
    if (!QTest::qCompare(actual, expected, #actual, #expected, __FILE__, __LINE__)) {   \
      ADD_FAILURE() << #actual " is " << ::testing::PrintToString(actual) << ", not "   \
                    << ::testing::PrintToString(expected) << " after the wait";         \
      return;                                                                           \
    }                                                                                   \
  } while (false)

#undef QFAIL
#define QFAIL(message)           \
  do {                           \
    ADD_FAILURE() << (message);  \
    return;                      \
  } while (false)
