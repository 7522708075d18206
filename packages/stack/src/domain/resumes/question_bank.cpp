/*
 * Produces the fixed list of eleven questions the résumé builder poses, in one of four languages,
 * shaped by the target role, studio and level. Each language is one BankTexts table.
 * bank_questions picks the table, chooses between pattern variants per slot, fills the {role},
 * {studio} and {level} placeholders, and pairs each question with its category heading. family_of
 * picks the tools question from words of the role. slot_name and slot_from_name translate between
 * answer slots and their names in both directions through the single kSlotNames table.
 */
#include "domain/resumes/question_bank.hpp"

#include <array>

#include "util/text.hpp"

namespace tully::domain {

namespace {

// The enumerator order is the index into each table's tools array, and kFamilies, placed last, is
// that array's size. A new family needs a new entry at the same position in all four tables.
enum Family { programming, design, art, production, qa, audio, general, kFamilies };

// The tables below fill these fields by position, so the field order here decides which string
// each literal becomes. Adding or moving a field means changing every table in step.
struct BankTexts {
  std::string_view experience, projects, skills, education, achievements_label, goals_label;  // categories
  std::string_view role_title, role_company, role_dates, role_description, role_description_level;
  std::string_view project, degree, school, graduation, achievements, goals_studio, goals;
  std::array<std::string_view, kFamilies> tools;
  // The index matches the position level_text finds in its own list of level codes, so the two
  // orders must agree.
  std::array<std::string_view, 4> levels;  // Entry, Mid, Senior, Lead
  std::string_view missing_date;
};

// Text in braces is replaced by filled; everything else is shown as written.
const BankTexts kEnglish = {
    "Experience", "Projects", "Skills and tools", "Education", "Achievements", "Goals",
    "What is the job title of your most recent role?",
    "At which company or studio was that role?",
    "When did that role start and end? Give month and year, e.g. 03/2021 – 06/2024, or write \"present\".",
    "What did you do in that role, and what results can you point to? One point per line.",
    "What did you do in that role that shows you are ready for a {level} position? One point per line, with results.",
    "Describe a game or project you worked on: its title on the first line, then what you did.",
    "What is your highest degree or qualification?",
    "Which school or university awarded it?",
    "When did you graduate? Give month and year, e.g. 06/2019.",
    "What are you proudest of: shipped titles, awards, game jams? Separate them with semicolons.",
    "Why do you want to work at {studio} as a {role}, and what do you bring? Two or three sentences.",
    "What do you want to do next as a {role}, and what do you bring? Two or three sentences.",
    {"Which programming languages, engines and tools do you use? Separate them with commas.",
     "Which design tools and methods do you use (e.g. level editors, prototyping, documentation)? Separate them with commas.",
     "Which art tools do you use (e.g. Maya, Blender, Substance Painter, Photoshop)? Separate them with commas.",
     "Which planning methods and tools do you use (e.g. Scrum, Jira, Confluence)? Separate them with commas.",
     "Which testing tools, bug trackers and platforms do you use? Separate them with commas.",
     "Which audio tools and middleware do you use (e.g. Wwise, FMOD, Reaper)? Separate them with commas.",
     "Which tools, software and methods do you use for a {role} role? Separate them with commas."},
    {"entry-level", "mid-level", "senior", "lead"},
    "Add date"};

const BankTexts kSpanish = {
    "Experiencia", "Proyectos", "Habilidades y herramientas", "Formación", "Logros", "Objetivos",
    "¿Cuál es el puesto de tu empleo más reciente?",
    "¿En qué empresa o estudio fue ese puesto?",
    "¿Cuándo empezó y terminó ese puesto? Indica mes y año, p. ej. 03/2021 – 06/2024, o escribe «actualidad».",
    "¿Qué hiciste en ese puesto y qué resultados puedes mostrar? Un punto por línea.",
    "¿Qué hiciste en ese puesto que demuestre que estás preparado para un puesto {level}? Un punto por línea, con resultados.",
    "Describe un juego o proyecto en el que trabajaste: el título en la primera línea y después lo que hiciste.",
    "¿Cuál es tu titulación o cualificación más alta?",
    "¿Qué centro o universidad la otorgó?",
    "¿Cuándo te graduaste? Indica mes y año, p. ej. 06/2019.",
    "¿De qué estás más orgulloso: títulos publicados, premios, game jams? Sepáralos con punto y coma.",
    "¿Por qué quieres trabajar en {studio} como {role} y qué aportas? Dos o tres frases.",
    "¿Qué quieres hacer a continuación como {role} y qué aportas? Dos o tres frases.",
    {"¿Qué lenguajes de programación, motores y herramientas usas? Sepáralos con comas.",
     "¿Qué herramientas y métodos de diseño usas (p. ej. editores de niveles, prototipos, documentación)? Sepáralos con comas.",
     "¿Qué herramientas de arte usas (p. ej. Maya, Blender, Substance Painter, Photoshop)? Sepáralas con comas.",
     "¿Qué métodos y herramientas de planificación usas (p. ej. Scrum, Jira, Confluence)? Sepáralos con comas.",
     "¿Qué herramientas de pruebas, gestores de errores y plataformas usas? Sepáralos con comas.",
     "¿Qué herramientas y middleware de audio usas (p. ej. Wwise, FMOD, Reaper)? Sepáralos con comas.",
     "¿Qué herramientas, programas y métodos usas para un puesto de {role}? Sepáralos con comas."},
    {"de nivel inicial", "de nivel intermedio", "sénior", "de líder"},
    "Añadir fecha"};

const BankTexts kFrench = {
    "Expérience", "Projets", "Compétences et outils", "Formation", "Réalisations", "Objectifs",
    "Quel est l’intitulé de votre poste le plus récent ?",
    "Dans quelle entreprise ou quel studio ?",
    "Quand ce poste a-t-il commencé et pris fin ? Indiquez le mois et l’année, p. ex. 03/2021 – 06/2024, ou écrivez « aujourd’hui ».",
    "Qu’avez-vous fait à ce poste, et quels résultats pouvez-vous montrer ? Un point par ligne.",
    "Qu’avez-vous fait à ce poste qui montre que vous êtes prêt pour un poste {level} ? Un point par ligne, avec des résultats.",
    "Décrivez un jeu ou un projet sur lequel vous avez travaillé : le titre sur la première ligne, puis ce que vous avez fait.",
    "Quel est votre diplôme ou votre qualification le plus élevé ?",
    "Quelle école ou université l’a délivré ?",
    "Quand avez-vous obtenu votre diplôme ? Indiquez le mois et l’année, p. ex. 06/2019.",
    "De quoi êtes-vous le plus fier : jeux sortis, prix, game jams ? Séparez-les par des points-virgules.",
    "Pourquoi voulez-vous travailler chez {studio} comme {role}, et qu’apportez-vous ? Deux ou trois phrases.",
    "Que voulez-vous faire ensuite comme {role}, et qu’apportez-vous ? Deux ou trois phrases.",
    {"Quels langages de programmation, moteurs et outils utilisez-vous ? Séparez-les par des virgules.",
     "Quels outils et méthodes de game design utilisez-vous (p. ex. éditeurs de niveaux, prototypage, documentation) ? Séparez-les par des virgules.",
     "Quels outils graphiques utilisez-vous (p. ex. Maya, Blender, Substance Painter, Photoshop) ? Séparez-les par des virgules.",
     "Quelles méthodes et quels outils de planification utilisez-vous (p. ex. Scrum, Jira, Confluence) ? Séparez-les par des virgules.",
     "Quels outils de test, gestionnaires d’anomalies et plateformes utilisez-vous ? Séparez-les par des virgules.",
     "Quels outils et middlewares audio utilisez-vous (p. ex. Wwise, FMOD, Reaper) ? Séparez-les par des virgules.",
     "Quels outils, logiciels et méthodes utilisez-vous pour un poste de {role} ? Séparez-les par des virgules."},
    {"débutant", "confirmé", "senior", "lead"},
    "Ajouter une date"};

const BankTexts kJapanese = {
    "職歴", "プロジェクト", "スキルとツール", "学歴", "実績", "目標",
    "直近の職種名は何ですか？",
    "その職はどの会社・スタジオでしたか？",
    "その職の開始と終了はいつですか？年月で入力してください（例：03/2021 – 06/2024）。在職中なら「現在」と書いてください。",
    "その職で何をし、どのような成果がありましたか？1行に1項目で書いてください。",
    "その職で、{level}のポジションに就く準備ができていることを示す経験は何ですか？1行に1項目、成果とともに書いてください。",
    "携わったゲームやプロジェクトを1つ説明してください。1行目にタイトル、その後に担当した内容を書いてください。",
    "最終学歴または最も高い資格は何ですか？",
    "それを授与した学校・大学はどこですか？",
    "卒業したのはいつですか？年月で入力してください（例：06/2019）。",
    "最も誇れる実績は何ですか（リリースしたタイトル、受賞、ゲームジャムなど）？セミコロンで区切ってください。",
    "{studio}で{role}として働きたい理由と、あなたが貢献できることを2〜3文で書いてください。",
    "{role}として次に何をしたいか、あなたが貢献できることを2〜3文で書いてください。",
    {"使用しているプログラミング言語、エンジン、ツールは何ですか？カンマで区切ってください。",
     "使用しているデザインツールや手法は何ですか（レベルエディタ、プロトタイピング、ドキュメントなど）？カンマで区切ってください。",
     "使用しているアートツールは何ですか（Maya、Blender、Substance Painter、Photoshopなど）？カンマで区切ってください。",
     "使用している計画手法やツールは何ですか（スクラム、Jira、Confluenceなど）？カンマで区切ってください。",
     "使用しているテストツール、バグ管理ツール、プラットフォームは何ですか？カンマで区切ってください。",
     "使用しているオーディオツールやミドルウェアは何ですか（Wwise、FMOD、Reaperなど）？カンマで区切ってください。",
     "{role}の仕事で使用しているツール、ソフトウェア、手法は何ですか？カンマで区切ってください。"},
    {"エントリーレベル", "ミドルレベル", "シニア", "リード"},
    "日付を追加"};

// Only these exact codes select a table, so "es" or "fr-CA" fall back to English.
const BankTexts& texts_for(std::string_view language) {
  if (language == "es-ES") return kSpanish;
  if (language == "fr-FR") return kFrench;
  if (language == "ja-JP") return kJapanese;
  return kEnglish;
}

// The role family named by words of the target role, in any of the four languages; `general` otherwise.
Family family_of(std::string_view role) {
  const std::string text = to_lower_ascii(role);
  const std::pair<Family, std::vector<std::string_view>> words[] = {
      {qa, {"qa", "tester", "testeur", "quality", "calidad", "qualité", "テスター", "品質"}},
      {audio, {"audio", "sound", "composer", "sonido", "compositor", "sonore", "compositeur", "サウンド", "作曲"}},
      {production, {"producer", "production", "project manager", "productor", "producción", "producteur", "chef de projet",
                    "プロデューサー", "ディレクター"}},
      {art, {"artist", "animator", "modeler", "modeller", "artista", "animador", "artiste", "animateur", "graphiste",
             "アーティスト", "アニメーター"}},
      {design, {"designer", "diseñador", "diseño", "concepteur", "game design", "level design", "デザイナー", "プランナー"}},
      {programming, {"programmer", "engineer", "developer", "coder", "programador", "ingeniero", "desarrollador",
                     "programmeur", "ingénieur", "développeur", "プログラマ", "エンジニア", "開発"}},
  };
  // The first family with any matching word wins, so the order of the list settles mixed titles.
  // "Audio Programmer" finds "audio" before any programming word and gets the audio tools
  // question. "QA Engineer" becomes qa.
  for (const auto& [family, keys] : words)
    for (auto key : keys)
      if (text.find(key) != std::string::npos) return family;
  // A role with no known word, including an empty role, gets the generic question that names the
  // role itself.
  return general;
}

std::string filled(std::string_view pattern, const BuilderTarget& target, std::string_view level) {
  std::string out(pattern);
  const std::pair<std::string_view, std::string_view> fields[] = {
      {"{role}", target.role}, {"{studio}", target.studio}, {"{level}", level}};
  for (const auto& [name, value] : fields)
    for (auto at = out.find(name); at != std::string::npos; at = out.find(name, at + value.size()))
      out.replace(at, name.size(), value);
  return out;
}

std::string_view level_text(const BankTexts& t, std::string_view level) {
  constexpr std::array<std::string_view, 4> kLevels = {"Entry", "Mid", "Senior", "Lead"};
  // Only the exact codes match. "senior" or "Principal" give an empty text, which bank_questions
  // reads as no level.
  for (std::size_t i = 0; i < kLevels.size(); ++i)
    if (level == kLevels[i]) return t.levels[i];
  return {};
}

// The names of the answer slots. slot_name and slot_from_name both read this one table, so the two
// directions stay in agreement.
constexpr std::pair<AnswerSlot, std::string_view> kSlotNames[] = {
    {AnswerSlot::role_title, "roleTitle"},   {AnswerSlot::role_company, "roleCompany"},
    {AnswerSlot::role_dates, "roleDates"},   {AnswerSlot::role_description, "roleDescription"},
    {AnswerSlot::project, "project"},        {AnswerSlot::tools, "tools"},
    {AnswerSlot::degree, "degree"},          {AnswerSlot::school, "school"},
    {AnswerSlot::graduation, "graduation"},  {AnswerSlot::achievements, "achievements"},
    {AnswerSlot::goals, "goals"},
};

}  // namespace

std::string_view slot_name(AnswerSlot slot) {
  for (const auto& [s, name] : kSlotNames)
    if (s == slot) return name;
  // A slot that is not in the table gets the name "goals".
  return "goals";
}

// An unknown name returns false and leaves slot untouched. The comparison is exact, so "RoleTitle"
// is refused.
bool slot_from_name(std::string_view name, AnswerSlot& slot) {
  for (const auto& [s, n] : kSlotNames)
    if (n == name) {
      slot = s;
      return true;
    }
  return false;
}

std::vector<BankQuestion> bank_questions(const BuilderTarget& target, std::string_view language) {
  const BankTexts& t = texts_for(language);
  // level is already the translated phrase; for example, "Mid" in fr-FR gives "confirmé".
  const std::string_view level = level_text(t, target.level);
  // Every question is filled with the same target and level, so a pattern without placeholders
  // comes out unchanged.
  auto q = [&](AnswerSlot slot, std::string_view pattern, std::string_view category) {
    return BankQuestion{slot, filled(pattern, target, level), std::string(category)};
  };
  // The returned order is fixed: the latest role's title, company, dates and description, then a
  // project, tools, education, achievements and goals.
  return {
      q(AnswerSlot::role_title, t.role_title, t.experience),
      q(AnswerSlot::role_company, t.role_company, t.experience),
      q(AnswerSlot::role_dates, t.role_dates, t.experience),
      q(AnswerSlot::role_description, level.empty() ? t.role_description : t.role_description_level, t.experience),
      q(AnswerSlot::project, t.project, t.projects),
      q(AnswerSlot::tools, t.tools[family_of(target.role)], t.skills),
      q(AnswerSlot::degree, t.degree, t.education),
      q(AnswerSlot::school, t.school, t.education),
      q(AnswerSlot::graduation, t.graduation, t.education),
      q(AnswerSlot::achievements, t.achievements, t.achievements_label),
      q(AnswerSlot::goals, target.studio.empty() ? t.goals : t.goals_studio, t.goals_label),
  };
}

// The label for a date not given yet, chosen with the same language fallback as the questions.
std::string_view missing_date_text(std::string_view language) { return texts_for(language).missing_date; }

}  // namespace tully::domain
