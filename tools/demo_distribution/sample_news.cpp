/*
 * Builds the demo's news from three procedurally painted golf-course scenes and four fixed French
 * articles. paint() decides each pixel of an RGBA buffer by testing layers in turn, so later
 * layers overwrite earlier ones. sample_news() encodes one scene each as PNG, JPEG and WebP
 * through the news test-support encoders. It then points the first three articles at origin plus
 * each image's path, pairing them by index, and leaves the fourth article's image unset.
 */
#include "sample_news.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "news/image_fixtures.h"
#include "news/png_test_support.h"

namespace tarnwhistle::demo {
namespace {

using news::testing::Rgba;

struct Colour {
  double r, g, b;
};

Colour mix(Colour a, Colour b, double t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// What one picture shows: a sky, two rolling fairways, a sun and a flag on the green.
struct Scene {
  // Colours are in 0..255 units. sun_x and flag_x are fractions of the width, and phase shifts
  // both ridge waves so each scene has its own hills.
  Colour sky_top, sky_horizon, far_hill, near_hill, sun;
  double sun_x, flag_x, phase;
};

// The layers are tested in the order sky, sun, far hill, near fairway, pole, flag. The hills can
// therefore hide the sun, and the flag draws over its pole.
Rgba paint(const Scene& scene, std::uint32_t width, std::uint32_t height) {
  Rgba image{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
  const double w = width;
  const double h = height;
  const auto far_ridge = [&](double x) {
    // For a height of 360, the far ridge line moves between 176.4 and 219.6 px from the top, with
    // a cycle of 5 radians across the width.
    return h * (0.55 + 0.06 * std::sin(x / w * 5.0 + scene.phase));
  };
  const auto near_ridge = [&](double x) {
    // For a height of 360, the near ridge line moves between 241.2 and 277.2 px, so it always lies
    // below the far ridge.
    return h * (0.72 + 0.05 * std::sin(x / w * 3.0 + scene.phase * 2.0 + 1.0));
  };
  // The pole's foot is the near ridge's height at the pole's column, so the flag stands on the
  // fairway for any flag_x.
  const double flag_base = near_ridge(scene.flag_x * w);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      Colour c = mix(scene.sky_top, scene.sky_horizon, y / h);
      const double dx = x - scene.sun_x * w;
      const double dy = y - h * 0.25;
      // The sun is a disc a quarter of the way down, with a radius of 9% of the height (32.4 px at
      // 360).
      if (dx * dx + dy * dy < (h * 0.09) * (h * 0.09)) {
        c = scene.sun;
      }
      if (y > far_ridge(x)) {
        // The far hill shades toward the near-hill colour as depth below its ridge grows.
        c = mix(scene.far_hill, scene.near_hill, (y - far_ridge(x)) / h);
      }
      if (y > near_ridge(x)) {
        // Mown stripes on the nearest fairway.
        const bool stripe = (static_cast<int>((x + 2.0 * y) / (w / 12.0)) % 2) == 0;
        c = mix(scene.near_hill, {0, 0, 0}, stripe ? 0.0 : 0.08);
      }
      const double pole = scene.flag_x * w;
      // The half-width is w/320 + 0.5, which is 2.5 px at 640, so the pole is about 5 px wide. It
      // rises 28% of the height (100.8 px) above its foot.
      if (std::abs(x - pole) < w / 320.0 + 0.5 && y < flag_base && y > flag_base - h * 0.28) {
        c = {240, 240, 235};
      }
      const double flag_top = flag_base - h * 0.28;
      // The pennant's lower edge rises half a pixel per pixel from the pole. At 640×360 it narrows
      // from 28.8 px to 6.4 px at its far edge, 44.8 px out.
      if (x > pole && x < pole + w * 0.07 && y > flag_top &&
          y < flag_top + h * 0.08 - (x - pole) * 0.5) {
        c = {214, 48, 49};
      }
      // Four bytes per pixel, row-major, computed in size_t.
      std::uint8_t* p = &image.pixels[(std::size_t{y} * width + x) * 4];
      // The clamp keeps every channel inside the uint8_t range before the cast.
      p[0] = static_cast<std::uint8_t>(std::clamp(c.r, 0.0, 255.0));
      p[1] = static_cast<std::uint8_t>(std::clamp(c.g, 0.0, 255.0));
      p[2] = static_cast<std::uint8_t>(std::clamp(c.b, 0.0, 255.0));
      p[3] = 255;
    }
  }
  return image;
}

constexpr std::uint32_t kWidth = 640;
constexpr std::uint32_t kHeight = 360;

news::Article article(std::string id, std::string title, std::string date, std::string summary,
                      std::string category, std::string body) {
  news::Article a;
  a.id = std::move(id);
  a.title = std::move(title);
  a.publishedAt = std::move(date);
  a.summary = std::move(summary);
  a.category = std::move(category);
  a.bodyHtml = std::move(body);
  return a;
}

}  // namespace

SampleNews sample_news(const std::string& origin) {
  const Scene morning{{92, 150, 220},
                      {250, 214, 165},
                      {98, 150, 92},
                      {58, 128, 64},
                      {255, 236, 170},
                      0.78,
                      0.62,
                      0.3};
  const Scene dusk{{40, 52, 110},   {238, 140, 96}, {70, 104, 80}, {40, 90, 52},
                   {255, 190, 120}, 0.22,           0.70,          1.7};
  const Scene noon{{60, 140, 235},
                   {190, 225, 250},
                   {120, 170, 90},
                   {70, 150, 60},
                   {255, 250, 215},
                   0.50,
                   0.35,
                   2.9};

  // One picture in each format the launcher accepts.
  const Rgba dusk_pixels = paint(dusk, kWidth, kHeight);
  // The recipe holds only a pointer, so dusk_pixels must outlive the write_jpeg call below.
  news::testing::JpegRecipe jpeg;
  jpeg.quality = 88;
  jpeg.pixels = &dusk_pixels;
  SampleNews out;
  // The image order must match the first articles' order, because the loop at the end pairs them
  // by index.
  out.images = {
      {"/news/img/ouverture-saison.png",
       news::testing::libpng_encode_rgba(paint(morning, kWidth, kHeight), 9)},
      {"/news/img/tournoi-automne.jpg", news::testing::write_jpeg(jpeg)},
      {"/news/img/nouveau-parcours.webp",
       news::testing::write_webp(paint(noon, kWidth, kHeight), news::testing::WebpKind::kLossy)},
  };
  out.articles = {
      article("ouverture-saison", "La saison d’hiver est ouverte", "2026-12-12",
              "Les greens sont tondus, les drapeaux plantés : le clubhouse vous attend.", "Saison",
              "<p>Le clubhouse rouvre ses portes pour la saison d’hiver. Les dix-huit trous du "
              "parcours des Landes sont ouverts dès aujourd’hui.</p>"),
      article("tournoi-automne", "Résultats du tournoi d’automne", "2026-11-28",
              "Trois jours de jeu, un play-off serré et un trophée remis au coucher du soleil.",
              "Événement",
              "<p>Merci aux 128 joueuses et joueurs inscrits. Le classement complet est affiché "
              "au clubhouse.</p>"),
      article("nouveau-parcours", "Un nouveau parcours au bord du lac", "2026-11-15",
              "Neuf trous inédits, des bunkers de sable blanc et un green sur l’eau.", "Parcours",
              "<p>Le parcours du Lac ajoute neuf trous au domaine. Attention au trou 7 : le green "
              "est entouré d’eau.</p>"),
      article("note-version", "Launcher : mises à jour plus sûres", "2026-11-02",
              "Le launcher vérifie désormais chaque mise à jour avant de l’installer.",
              "Mise à jour",
              "<p>Chaque fichier téléchargé est contrôlé par sa signature et son empreinte.</p>"),
  };
  for (std::size_t i = 0; i < out.images.size(); ++i) {
    out.articles[i].image = origin + out.images[i].path;
  }
  return out;
}

}  // namespace tarnwhistle::demo
