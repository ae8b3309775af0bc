#include "api/http/layers/frame_layers.hpp"

#include "base/random.hpp"
#include "base/uuid.hpp"

namespace rux::http {
namespace {

class RequestIdLayer final : public Layer {
 public:
  RequestIdLayer(std::shared_ptr<const Service> next, std::shared_ptr<Random> random)
      : Layer(std::move(next)), random_(std::move(random)) {}

  Answer call(Request& request) const override {
    std::string id;
    if (auto given = request.headers.find("x-request-id")) {
      id = std::string(*given);
    } else {
      id = new_uuid_v4(*random_).to_string();
      request.headers.set("x-request-id", id);
    }
    return next().call(request).map([id = std::move(id)](Response r) {
      if (!r.headers.contains("x-request-id")) r.headers.set("x-request-id", id);
      return r;
    });
  }

 private:
  std::shared_ptr<Random> random_;
};

}  // namespace

std::shared_ptr<const Service> request_id_layer(std::shared_ptr<const Service> next, std::shared_ptr<Random> random) {
  return std::make_shared<RequestIdLayer>(std::move(next), std::move(random));
}

}  // namespace rux::http
