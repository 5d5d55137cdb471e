"""A sanitized build registers one CTest test per GoogleTest suite
(kvq_discover_tests in cmake/KvqHelpers.cmake): every suite of the binary, plain, typed
and parameterised (whatever its values print as), runs whole in its test with the test's
environment, a failing case fails its suite's test by name, and a binary built again
with other suites is listed again."""
import shutil
import subprocess
import textwrap

import pytest

from conftest import ROOT

CASES = """
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

TEST(Plain, SeesEachVariable) {
  ASSERT_NE(std::getenv("FIRST"), nullptr);
  ASSERT_NE(std::getenv("SECOND"), nullptr);
  EXPECT_STREQ(std::getenv("FIRST"), "1");
  EXPECT_STREQ(std::getenv("SECOND"), "2");
}
TEST(Plain, RunsBesideItsNeighbour) { std::ofstream("ran", std::ios::app) << "Plain\\n"; }

template <class T>
class Typed : public testing::Test {};
using Kinds = testing::Types<int, char>;
TYPED_TEST_SUITE(Typed, Kinds);
TYPED_TEST(Typed, Runs) { std::ofstream("ran", std::ios::app) << "Typed\\n"; }

class Param : public testing::TestWithParam<int> {};
TEST_P(Param, FailsAtTwo) { EXPECT_NE(GetParam(), 2); }
INSTANTIATE_TEST_SUITE_P(Values, Param, testing::Values(1, 2));
class Texts : public testing::TestWithParam<std::string> {};
TEST_P(Texts, Run) { std::ofstream("ran", std::ios::app) << "Texts\\n"; }
INSTANTIATE_TEST_SUITE_P(Odd, Texts, testing::Values(std::string("a;[b"), std::string("]\\nNot.")));
#ifdef EXTRA
TEST(Extra, Runs) {}
#endif
"""

PROJECT = f"""
cmake_minimum_required(VERSION 3.24)
project(groups CXX)
set(CMAKE_CXX_STANDARD 17)
find_package(GTest REQUIRED)
include(GoogleTest)
include({ROOT}/cmake/KvqHelpers.cmake)
set(KVQ_SANITIZE ON)
option(EXTRA "" OFF)
enable_testing()
add_executable(cases cases.cpp)
if(EXTRA)
  target_compile_definitions(cases PRIVATE EXTRA)
endif()
target_link_libraries(cases GTest::gtest GTest::gtest_main)
kvq_discover_tests(cases PREFIX "cases." LABELS groups ENVIRONMENT "FIRST=1;SECOND=2")
"""


def configure_and_build(source, build, *options):
    subprocess.run(["cmake", "-S", str(source), "-B", str(build), *options], check=True, capture_output=True)
    subprocess.run(["cmake", "--build", str(build)], check=True, capture_output=True)


def listed(build):
    listing = subprocess.run(["ctest", "--test-dir", str(build), "-N"], check=True, capture_output=True,
                             text=True).stdout
    return [line.split(": ", 1)[1].strip() for line in listing.splitlines() if "Test #" in line]


@pytest.mark.skipif(shutil.which("ctest") is None, reason="no ctest")
def test_each_suite_runs_whole_in_a_test_of_its_own(tmp_path):
    source, build = tmp_path / "source", tmp_path / "build"
    source.mkdir()
    (source / "cases.cpp").write_text(CASES)
    (source / "CMakeLists.txt").write_text(textwrap.dedent(PROJECT))
    configure_and_build(source, build)
    assert listed(build) == ["cases.Plain.*", "cases.Typed/0.*", "cases.Typed/1.*", "cases.Values/Param.*",
                            "cases.Odd/Texts.*"]

    run = subprocess.run(["ctest", "--test-dir", str(build), "--output-on-failure"], capture_output=True, text=True)
    assert run.returncode != 0
    assert "80% tests passed, 1 tests failed out of 5" in run.stdout
    assert "cases.Values/Param.* (Failed)" in run.stdout
    assert "[  FAILED  ] Values/Param.FailsAtTwo/1" in run.stdout
    assert (build / "ran").read_text().split() == ["Plain", "Typed", "Typed", "Texts", "Texts"]

    configure_and_build(source, build, "-DEXTRA=ON")
    assert "cases.Extra.*" in listed(build)


@pytest.mark.skipif(shutil.which("ctest") is None, reason="no ctest")
def test_a_binary_that_cannot_list_its_tests_fails_the_listing(tmp_path):
    source, build = tmp_path / "source", tmp_path / "build"
    source.mkdir()
    (source / "cases.cpp").write_text("#include <cstdio>\nint main() { std::puts(\"no listing\"); return 3; }\n")
    (source / "CMakeLists.txt").write_text(
        textwrap.dedent(PROJECT).replace("target_link_libraries(cases GTest::gtest GTest::gtest_main)", ""))
    configure_and_build(source, build)
    run = subprocess.run(["ctest", "--test-dir", str(build)], capture_output=True, text=True)
    assert run.returncode != 0
    # CMake wraps the message's lines.
    assert f"listing the tests of {build}/cases failed (3): no listing" in " ".join(run.stderr.split())
