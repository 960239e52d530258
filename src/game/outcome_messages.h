// The final state and French message of a game operation, chosen from its outcome and from the
// last stage it entered. The page never shows the pipeline's English error texts.
#pragma once

#include <array>
#include <string_view>

#include "game/operation.h"

namespace tarnwhistle::game {

struct StageMessage {
  std::string_view stage;
  std::string_view message;
};

struct OutcomeMessages {
  std::string_view installed;  // success of install, verify or repair
  std::string_view launched;   // success of launch
  std::string_view cancelled;  // the error text was exactly "Operation cancelled"
  // Any other error and a fatal error, by the last stage entered (exact text).
  std::array<StageMessage, 11> by_stage;
  // The last stage is none of those above.
  std::string_view other;
};

// The apostrophes are U+2019.
inline constexpr OutcomeMessages OUTCOME_MESSAGES{
    .installed = "Installation vérifiée.",
    .launched = "Jeu démarré.",
    .cancelled = "Opération annulée. Les fichiers et l’historique sont conservés.",
    .by_stage = {{
        {"trust", "Publication ou confiance refusée. Vérifiez la distribution du launcher."},
        {"validating", "Publication ou confiance refusée. Vérifiez la distribution du launcher."},
        {"space", "Espace disque insuffisant ou inaccessible."},
        {"manifest",
         "Connexion ou téléchargement refusé. Réessayez après avoir vérifié la connexion."},
        {"signature",
         "Connexion ou téléchargement refusé. Réessayez après avoir vérifié la connexion."},
        {"archive",
         "Connexion ou téléchargement refusé. Réessayez après avoir vérifié la connexion."},
        {"locking", "Une autre opération ou session client bloque la mise à jour."},
        {"integrity", "Fichiers absents ou modifiés. Une réparation est nécessaire."},
        {"launching",
         "Le démarrage du jeu n’a pas été confirmé. La session est conservée pour diagnostic."},
        {"waiting_ack",
         "Le démarrage du jeu n’a pas été confirmé. La session est conservée pour diagnostic."},
        {"recovering",
         "Historique d’installation incohérent. Conservez les fichiers pour diagnostic."},
    }},
    .other = "Opération refusée. Les fichiers et l’historique sont conservés pour diagnostic.",
};

// How the pipeline ended, as the worker sees it.
enum class Ending {
  kSucceeded,
  kFailed,  // with an error text
  kFatal,   // a fatal error (exception) left the pipeline
};

struct Outcome {
  std::string_view state;
  std::string_view message;
};

// Success: "ready" with the install or launch message by `kind`. A failure whose text is exactly
// "Operation cancelled": "cancelled". Every other failure and a fatal error: "error" with the
// message of `last_stage`. `error` is read only for kFailed.
[[nodiscard]] Outcome choose_outcome(GameOperation kind, Ending ending, std::string_view error,
                                     std::string_view last_stage);

}  // namespace tarnwhistle::game
