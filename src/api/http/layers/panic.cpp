#include "api/http/error_body.hpp"
#include "api/http/layers/frame_layers.hpp"

namespace rux::http {
namespace {

Response panic_answer() { return ErrorBody::to_json(AppError::internal()); }

class PanicLayer final : public Layer {
 public:
  using Layer::Layer;

  Answer call(Request& request) const override {
    try {
      return next().call(request).recover([](std::exception_ptr) { return panic_answer(); });
    } catch (...) {
      return panic_answer();
    }
  }
};

}  // namespace

std::shared_ptr<const Service> panic_layer(std::shared_ptr<const Service> next) {
  return std::make_shared<PanicLayer>(std::move(next));
}

}  // namespace rux::http
