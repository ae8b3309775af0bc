-- The text that the search.extract job read from a clean, served version of a file.
CREATE TABLE search_text (
  organisation_id TEXT NOT NULL,
  file_id TEXT NOT NULL,
  version_id TEXT NOT NULL,
  text TEXT NOT NULL,
  PRIMARY KEY (organisation_id, file_id, version_id)
);
