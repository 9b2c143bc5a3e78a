#include "app/core/outcome.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

Result refuseWhen(bool refuse) {
    if (refuse)
        return Failure(QStringLiteral("密码错误"));
    return {};
}

Outcome<std::unique_ptr<int>> makeOrRefuse(bool refuse) {
    if (refuse)
        return Failure(QString());
    return std::make_unique<int>(7);
}

}  // namespace

// A failure is told by the outcome, not by its text: a failure may come
// without a reason and still be a failure.
TEST(Outcome, FailureIsToldApartFromSuccessWhateverItsReason) {
    const Result refused = refuseWhen(true);
    EXPECT_FALSE(refused.ok());
    EXPECT_EQ(refused.reason(), QStringLiteral("密码错误"));
    EXPECT_TRUE(refuseWhen(false).ok());
    EXPECT_TRUE(refuseWhen(false).reason().isEmpty());

    EXPECT_FALSE(makeOrRefuse(true));
    auto made = makeOrRefuse(false);
    ASSERT_TRUE(made);
    const std::unique_ptr<int> taken = std::move(made).value();
    EXPECT_EQ(*taken, 7);
}
