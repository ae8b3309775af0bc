#include "local/app_context.hpp"

#include <boost/json.hpp>
#include <boost/url/parse.hpp>

#include "base/json_writer.hpp"

namespace rux::local {

namespace {

constexpr std::string_view kPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; font-src 'self' data:; "
    "img-src 'self' data: blob: https:; media-src 'self' blob:; connect-src 'self' ipc: http://ipc.localhost "
    "https: wss: http://localhost:* http://127.0.0.1:*; worker-src 'self'; frame-src 'none'; object-src 'none'; "
    "base-uri 'self'; form-action 'self'";
static_assert(kPolicy.size() == 342);

bool parse_number(std::string_view text, std::uint64_t& out) {
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return false;
  out = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    if (out > (UINT64_MAX - 9) / 10) return false;
    out = out * 10 + static_cast<unsigned>(c - '0');
  }
  return true;
}

bool valid_identifiers(std::string_view text, bool numeric_rule) {
  if (text.empty()) return false;
  std::size_t start = 0;
  while (start <= text.size()) {
    auto end = text.find('.', start);
    if (end == std::string_view::npos) end = text.size();
    const auto part = text.substr(start, end - start);
    if (part.empty()) return false;
    bool digits = true;
    for (char c : part) {
      const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
      if (!ok) return false;
      digits = digits && c >= '0' && c <= '9';
    }
    if (numeric_rule && digits && part.size() > 1 && part[0] == '0') return false;
    start = end + 1;
  }
  return true;
}

std::string sorted_json(const boost::json::value& v) {
  std::string out;
  write_json(out, v, KeyOrder::Sorted);
  return out;
}

}  // namespace

std::optional<SemVer> parse_semver(std::string_view text) {
  SemVer v;
  std::string_view core = text;
  if (auto plus = core.find('+'); plus != std::string_view::npos) {
    v.build = std::string(core.substr(plus + 1));
    if (!valid_identifiers(v.build, false)) return std::nullopt;
    core = core.substr(0, plus);
  }
  if (auto dash = core.find('-'); dash != std::string_view::npos) {
    v.pre = std::string(core.substr(dash + 1));
    if (!valid_identifiers(v.pre, true)) return std::nullopt;
    core = core.substr(0, dash);
  }
  const auto d1 = core.find('.');
  if (d1 == std::string_view::npos) return std::nullopt;
  const auto d2 = core.find('.', d1 + 1);
  if (d2 == std::string_view::npos) return std::nullopt;
  if (!parse_number(core.substr(0, d1), v.major) || !parse_number(core.substr(d1 + 1, d2 - d1 - 1), v.minor) ||
      !parse_number(core.substr(d2 + 1), v.patch)) {
    return std::nullopt;
  }
  return v;
}

int compare_semver(const SemVer& a, const SemVer& b) {
  auto cmp = [](auto x, auto y) { return x < y ? -1 : (x > y ? 1 : 0); };
  if (int c = cmp(a.major, b.major)) return c;
  if (int c = cmp(a.minor, b.minor)) return c;
  if (int c = cmp(a.patch, b.patch)) return c;
  if (a.pre.empty() || b.pre.empty()) return cmp(a.pre.empty(), b.pre.empty());
  std::string_view x = a.pre, y = b.pre;
  for (;;) {
    const auto xe = x.find('.'), ye = y.find('.');
    const auto xp = x.substr(0, xe), yp = y.substr(0, ye);
    std::uint64_t xn = 0, yn = 0;
    const bool xnum = parse_number(xp, xn), ynum = parse_number(yp, yn);
    if (xnum && ynum) {
      if (int c = cmp(xn, yn)) return c;
    } else if (xnum != ynum) {
      return xnum ? -1 : 1;
    } else if (int c = xp.compare(yp)) {
      return c < 0 ? -1 : 1;
    }
    const bool xmore = xe != std::string_view::npos, ymore = ye != std::string_view::npos;
    if (!xmore || !ymore) return cmp(xmore, ymore);
    x = x.substr(xe + 1);
    y = y.substr(ye + 1);
  }
}

bool is_app_origin(std::string_view uri) {
  auto parsed = boost::urls::parse_uri(uri);
  auto lower = [](std::string_view s) {
    std::string out(s);
    for (char& c : out) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return out;
  };
  return parsed && lower(parsed->scheme()) == kAppScheme && lower(parsed->encoded_host()) == "localhost" &&
         !parsed->has_port() && !parsed->has_userinfo();
}

const WindowConfig* AppContext::window(std::string_view label) const {
  for (const auto& w : config.windows) {
    if (w.label == label) return &w;
  }
  return nullptr;
}

std::string AppContext::updater_pubkey() const {
  const auto it = config.plugin_sections.find("updater");
  if (it == config.plugin_sections.end()) return {};
  boost::system::error_code ec;
  const auto v = boost::json::parse(it->second, ec);
  if (ec || !v.is_object()) return {};
  const auto* key = v.as_object().if_contains("pubkey");
  return key && key->is_string() ? std::string(key->as_string()) : std::string();
}

std::expected<std::shared_ptr<const AppContext>, std::string> generated_app_context(const AssetTable& assets,
                                                                                    const ContextOptions& options) {
  auto ctx = std::make_shared<AppContext>();
  AppConfig& c = ctx->config;
  c.product_name = kProductName;
  c.version = kAppVersion;
  c.identifier = kAppIdentifier;

  WindowConfig main;
  main.label = "main";
  main.url = "index.html";
  main.title = "Rux";
  main.width = 1280;
  main.height = 800;
  main.min_width = 360;
  main.min_height = 560;
  // Files dropped on the window are the page's to handle.
  main.drag_drop_enabled = false;
  c.windows.push_back(std::move(main));

  c.content_security_policy = kPolicy;
  // Hashes in style-src would switch its 'unsafe-inline' off, so it is sent as written.
  c.policy_exempt_directives = {"style-src"};

  c.dev_url = "http://localhost:5175/";
  if (!boost::urls::parse_absolute_uri(c.dev_url)) return std::unexpected("the development address does not parse");
  c.frontend_dist = "../../web/dist-native";
  c.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                    "icons/icon.ico"};

  {
    boost::json::object desktop{{"schemes", boost::json::array{boost::json::string(kAppIdentifier)}}};
    boost::json::object mobile_entry{{"appLink", false},
                                     {"scheme", boost::json::array{boost::json::string(kAppIdentifier)}}};
    boost::json::object deep_link{{"desktop", desktop}, {"mobile", boost::json::array{mobile_entry}}};
    c.plugin_sections["deep-link"] = sorted_json(deep_link);
    boost::json::object fcm{{"apiKey", ""}, {"applicationId", ""}, {"projectId", ""}, {"senderId", ""}};
    c.plugin_sections["push"] = sorted_json(boost::json::object{{"fcm", fcm}});
    c.plugin_sections["updater"] = sorted_json(boost::json::object{{"pubkey", options.updater_pubkey}});
  }

  ctx->assets = &assets;
  // No icon resource exists on this platform; windows keep the desktop's default.
  ctx->default_window_icon = std::nullopt;

  auto version = parse_semver(kAppVersion);
  if (!version) return std::unexpected("the version does not parse");
  ctx->package = PackageInfo{.name = std::string(kProductName), .version = *version, .authors = "",
                             .description = "", .crate_name = "rux-native"};

  ctx->manifests = permission_manifests();
  auto resolved = resolve_capabilities(ctx->manifests, program_capabilities());
  if (!resolved) return std::unexpected(resolved.error());
  ctx->permissions = std::move(*resolved);
  return std::shared_ptr<const AppContext>(std::move(ctx));
}

}  // namespace rux::local
