// The README that opens every personal-data archive, in the seven languages of the
// program. Generated once from the agreed wording; keep the bytes exactly as they are.
#include "core/domain/exports/export_readme.hpp"

#include <array>

namespace rux::exports {

namespace {

struct ReadmeText {
  std::string_view code;
  std::string_view body;
  std::string_view contact_label;
  std::string_view no_contact;
};

constexpr std::array<ReadmeText, 7> kTexts{{
    {"en",
     R"RUX(This archive contains the personal data Rux stores about the data subject in this organisation (Art. 15 and 20 GDPR).

profile.json: the Rux user account
identity.json: data held by the identity provider
organisation.json: organisation and role
workspaces.json: space memberships
conversations/: your chats (JSON and Markdown; private conversations only as counts when an admin requested the export)
conversation-messages.json: messages you wrote, agent replies that acted for you, mentions of you (other people pseudonymised), reactions, profile and notification settings
files.json: metadata of the file versions you uploaded (not their contents, which belong to the organisation)
sessions.json: active sign-in sessions (no tokens)
activity.json: audit log entries about you
jobs.json: background tasks you started
service_identities.json: service identities and API keys you created (never the keys themselves)
records.json: collection records you appear on, with the fields that name you, and your comments
manifest.json: an overview of this export

The legal basis of the processing is your organisation's contract with Rux (Art. 6(1)(b) and (f) GDPR).)RUX",
     R"RUX(Data protection questions:)RUX",
     R"RUX(If you have questions, please contact your organisation's administrators.)RUX"},
    {"de",
     R"RUX(Dieses Archiv enthält die personenbezogenen Daten, die Rux in dieser Organisation über die betroffene Person speichert (Art. 15 und 20 DSGVO).

profile.json: Benutzerkonto in Rux
identity.json: Daten beim Identitätsanbieter
organisation.json: Organisation und Rolle
workspaces.json: Mitgliedschaften in Bereichen
conversations/: eigene Chats (JSON und Markdown; private Unterhaltungen nur als Anzahl, wenn eine Administratorin oder ein Administrator den Export angefordert hat)
conversation-messages.json: verfasste Nachrichten, Antworten von Agenten im eigenen Auftrag, Erwähnungen (andere Personen pseudonymisiert), Reaktionen, Profil und Benachrichtigungseinstellungen
files.json: Metadaten der hochgeladenen Dateiversionen (ohne Inhalte, die der Organisation gehören)
sessions.json: aktive Anmeldesitzungen (ohne Tokens)
activity.json: Protokolleinträge, in denen die Person vorkommt
jobs.json: gestartete Hintergrundaufgaben
service_identities.json: angelegte Dienstidentitäten und API-Schlüssel (ohne die Schlüssel selbst)
records.json: Datensätze von Sammlungen, in denen die Person vorkommt, mit den Feldern, die sie nennen, und eigene Kommentare
manifest.json: Übersicht dieses Exports

Rechtsgrundlage der Verarbeitung ist der Vertrag Ihrer Organisation mit Rux (Art. 6 Abs. 1 lit. b und f DSGVO).)RUX",
     R"RUX(Fragen zum Datenschutz:)RUX",
     R"RUX(Bei Fragen wenden Sie sich bitte an die Administration Ihrer Organisation.)RUX"},
    {"fr",
     R"RUX(Cette archive contient les données personnelles qu’Rux conserve sur la personne concernée dans cette organisation (art. 15 et 20 du RGPD).

profile.json : compte utilisateur Rux
identity.json : données détenues par le fournisseur d’identité
organisation.json : organisation et rôle
workspaces.json : appartenance aux espaces
conversations/ : vos conversations (JSON et Markdown ; les conversations privées sont seulement comptées lorsqu’un administrateur a demandé l’export)
conversation-messages.json : messages rédigés, réponses d’agents agissant pour vous, mentions (autres personnes pseudonymisées), réactions, profil et paramètres de notification
files.json : métadonnées des versions de fichiers téléversées (sans leur contenu, qui appartient à l’organisation)
sessions.json : sessions de connexion actives (sans jetons)
activity.json : entrées du journal d’audit qui vous concernent
jobs.json : tâches d’arrière-plan lancées
service_identities.json : identités de service et clés API créées (sans les clés elles-mêmes)
records.json : enregistrements de collections où vous apparaissez, avec les champs qui vous nomment, et vos commentaires
manifest.json : aperçu de cet export

La base légale du traitement est le contrat de votre organisation avec Rux (art. 6, par. 1, b et f du RGPD).)RUX",
     R"RUX(Questions relatives à la protection des données :)RUX",
     R"RUX(Pour toute question, veuillez vous adresser à l’administration de votre organisation.)RUX"},
    {"es",
     R"RUX(Este archivo contiene los datos personales que Rux guarda sobre la persona interesada en esta organización (arts. 15 y 20 del RGPD).

profile.json: cuenta de usuario en Rux
identity.json: datos del proveedor de identidad
organisation.json: organización y rol
workspaces.json: pertenencia a espacios
conversations/: sus conversaciones (JSON y Markdown; las conversaciones privadas solo se cuentan cuando un administrador solicitó la exportación)
conversation-messages.json: mensajes redactados, respuestas de agentes que actuaron por usted, menciones (otras personas seudonimizadas), reacciones, perfil y ajustes de notificación
files.json: metadatos de las versiones de archivos subidas (sin su contenido, que pertenece a la organización)
sessions.json: sesiones activas (sin tokens)
activity.json: entradas del registro de auditoría que le conciernen
jobs.json: tareas en segundo plano iniciadas
service_identities.json: identidades de servicio y claves de API creadas (sin las claves en sí)
records.json: registros de colecciones en los que aparece, con los campos que le nombran, y sus comentarios
manifest.json: resumen de esta exportación

La base jurídica del tratamiento es el contrato de su organización con Rux (art. 6.1.b y f del RGPD).)RUX",
     R"RUX(Consultas sobre protección de datos:)RUX",
     R"RUX(Si tiene preguntas, diríjase a la administración de su organización.)RUX"},
    {"it",
     R"RUX(Questo archivio contiene i dati personali che Rux conserva sull’interessato in questa organizzazione (artt. 15 e 20 GDPR).

profile.json: account utente Rux
identity.json: dati presso il fornitore di identità
organisation.json: organizzazione e ruolo
workspaces.json: appartenenza agli spazi
conversations/: le Sue conversazioni (JSON e Markdown; le conversazioni private sono solo contate quando l’esportazione è stata richiesta da un amministratore)
conversation-messages.json: messaggi scritti, risposte di agenti che hanno agito per Lei, menzioni (altre persone pseudonimizzate), reazioni, profilo e impostazioni di notifica
files.json: metadati delle versioni dei file caricate (senza contenuto, che appartiene all’organizzazione)
sessions.json: sessioni attive (senza token)
activity.json: voci del registro di audit che La riguardano
jobs.json: attività in background avviate
service_identities.json: identità di servizio e chiavi API create (senza le chiavi stesse)
records.json: record delle raccolte in cui compare, con i campi che La nominano, e i Suoi commenti
manifest.json: riepilogo di questa esportazione

La base giuridica del trattamento è il contratto della Sua organizzazione con Rux (art. 6, par. 1, lett. b e f GDPR).)RUX",
     R"RUX(Domande sulla protezione dei dati:)RUX",
     R"RUX(Per domande si rivolga all’amministrazione della Sua organizzazione.)RUX"},
    {"el",
     R"RUX(Αυτό το αρχείο περιέχει τα προσωπικά δεδομένα που αποθηκεύει το Rux σε αυτόν τον οργανισμό για το υποκείμενο των δεδομένων (άρθρα 15 και 20 ΓΚΠΔ).

profile.json: ο λογαριασμός χρήστη στο Rux
identity.json: δεδομένα που τηρεί ο πάροχος ταυτότητας
organisation.json: οργανισμός και ρόλος
workspaces.json: συμμετοχές σε χώρους
conversations/: οι συνομιλίες σας (JSON και Markdown· οι ιδιωτικές συνομιλίες μόνο ως πλήθος, όταν την εξαγωγή ζήτησε η διαχείριση)
conversation-messages.json: μηνύματα που γράψατε, απαντήσεις πρακτόρων που ενήργησαν για εσάς, αναφορές σε εσάς (τα άλλα άτομα ψευδωνυμοποιημένα), αντιδράσεις, προφίλ και ρυθμίσεις ειδοποιήσεων
files.json: μεταδεδομένα των εκδόσεων αρχείων που αποστείλατε (όχι το περιεχόμενό τους, που ανήκει στον οργανισμό)
sessions.json: ενεργές συνεδρίες σύνδεσης (χωρίς διακριτικά)
activity.json: εγγραφές του αρχείου καταγραφής που σας αφορούν
jobs.json: διεργασίες παρασκηνίου που ξεκινήσατε
service_identities.json: ταυτότητες υπηρεσίας και κλειδιά API που δημιουργήσατε (ποτέ τα ίδια τα κλειδιά)
records.json: εγγραφές συλλογών όπου εμφανίζεστε, με τα πεδία που σας ονομάζουν, και τα σχόλιά σας
manifest.json: επισκόπηση αυτής της εξαγωγής

Η νομική βάση της επεξεργασίας είναι η σύμβαση του οργανισμού σας με το Rux (άρθρο 6 παρ. 1 στοιχ. β΄ και στ΄ ΓΚΠΔ).)RUX",
     R"RUX(Ερωτήσεις για την προστασία δεδομένων:)RUX",
     R"RUX(Για ερωτήσεις, απευθυνθείτε στη διαχείριση του οργανισμού σας.)RUX"},
    {"hu",
     R"RUX(Ez az archívum azokat a személyes adatokat tartalmazza, amelyeket az Rux ebben a szervezetben az érintettről tárol (GDPR 15. és 20. cikk).

profile.json: az Rux-felhasználói fiók
identity.json: az identitásszolgáltatónál tárolt adatok
organisation.json: szervezet és szerepkör
workspaces.json: tértagságok
conversations/: az Ön csevegései (JSON és Markdown; a privát beszélgetések csak darabszámként, ha az exportálást egy rendszergazda kérte)
conversation-messages.json: az Ön által írt üzenetek, az Ön nevében eljáró ügynökök válaszai, az Önt érintő említések (más személyek álnevesítve), reakciók, profil és értesítési beállítások
files.json: az Ön által feltöltött fájlverziók metaadatai (a tartalmuk nélkül, amely a szervezeté)
sessions.json: aktív bejelentkezési munkamenetek (tokenek nélkül)
activity.json: az Önre vonatkozó auditnapló-bejegyzések
jobs.json: az Ön által indított háttérfeladatok
service_identities.json: az Ön által létrehozott szolgáltatás-identitások és API-kulcsok (a kulcsok nélkül)
records.json: azon gyűjtemények rekordjai, amelyekben Ön szerepel, az Önt megnevező mezőkkel, és az Ön megjegyzései
manifest.json: az exportálás áttekintése

Az adatkezelés jogalapja az Ön szervezetének az Ruxval kötött szerződése (GDPR 6. cikk (1) bekezdés b) és f) pont).)RUX",
     R"RUX(Adatvédelmi kérdések:)RUX",
     R"RUX(Kérdéseivel forduljon szervezete rendszergazdáihoz.)RUX"},
}};

}  // namespace

std::string export_readme_text(std::string_view locale, const std::optional<std::string>& contact) {
  const ReadmeText* text = &kTexts[0];
  for (const ReadmeText& candidate : kTexts)
    if (candidate.code == locale) text = &candidate;
  std::string out(text->body);
  out += "\n\n";
  if (contact) {
    out += text->contact_label;
    out += ' ';
    out += *contact;
  } else {
    out += text->no_contact;
  }
  out += '\n';
  return out;
}

}  // namespace rux::exports
