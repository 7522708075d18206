// The fake job boards (tests/fakes/job_boards_fake.mjs) run as a real process on a free loopback port.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/node_fake.hpp"
#include "support/test_client.hpp"

namespace tully::testing {

class FakeJobBoards {
 public:
  FakeJobBoards() : process_("job_boards_fake.mjs") {}
  FakeJobBoards(const FakeJobBoards&) = delete;
  FakeJobBoards& operator=(const FakeJobBoards&) = delete;

  const std::string& base_url() const { return process_.base_url(); }
  nlohmann::json requests() const { return Client(process_.port()).get("/_control/requests").json(); }
  // Serves this answer for the board from now on (null: the fixture again).
  void serve(const std::string& api, const std::string& token, const nlohmann::json& body) const {
    Client(process_.port()).post("/_control/board", {{"api", api}, {"token", token}, {"body", body}});
  }

 private:
  NodeFake process_;
};

}  // namespace tully::testing
