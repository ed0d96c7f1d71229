// The platform seam: a fake is in force while it lives and, once the last
// one goes, the native platform is again (later tests, and a program's
// real run, must not reach a fake that is gone).
#include <gtest/gtest.h>

#include "platform/platform.h"
#include "tests/fake_platform.h"

namespace {

TEST(PlatformSeam, TheNativePlatformAgainOnceTheFakesAreGone) {
  Platform* native = &NativePlatform();
  ASSERT_EQ(native, &Os());
  {
    FakePlatform outer;
    EXPECT_EQ(&outer, &Os());
    {
      FakePlatform inner;
      EXPECT_EQ(&inner, &Os());
    }
    EXPECT_EQ(&outer, &Os());
  }
  EXPECT_EQ(native, &Os());
  FakePlatform* fake = new FakePlatform;
  SetOs(nullptr);
  EXPECT_EQ(native, &Os()) << "SetOs(nullptr) must bring back the native one";
  SetOs(fake);
  EXPECT_EQ(fake, &Os());
  delete fake;
  EXPECT_EQ(native, &Os());
}

}  // namespace
