#pragma once

#include "support/fixture_server.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace velmora::net::test {

// A fresh fixture server (no world documents) and a fresh folder per test. SSL_CERT_FILE is set
// once for the whole process before the first request (see http_test_environment.cpp).
class HttpTest : public ::testing::Test {
  protected:
    std::string url(std::string_view path) const { return server.base_url() + std::string(path); }

    velmora::testing::FixtureServer server{
        velmora::testing::FixtureServer::Options{.with_world = false, .delay = {}, .threads = 64}};
    velmora::testing::TempDir temp;
};

} // namespace velmora::net::test
