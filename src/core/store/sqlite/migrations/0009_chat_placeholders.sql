CREATE TABLE chat_placeholders (
  organisation_id TEXT NOT NULL,
  placeholder_id TEXT NOT NULL,
  body TEXT NOT NULL,
  PRIMARY KEY (organisation_id, placeholder_id)
);

CREATE TABLE chat_placeholder_messages (
  organisation_id TEXT NOT NULL,
  placeholder_id TEXT NOT NULL,
  conversation_id TEXT NOT NULL,
  message_id TEXT NOT NULL,
  indexed_at_ns INTEGER NOT NULL,
  PRIMARY KEY (organisation_id, placeholder_id, conversation_id, message_id)
);
CREATE INDEX chat_placeholder_messages_by_conversation ON chat_placeholder_messages (organisation_id, conversation_id);

CREATE TABLE chat_placeholders_by_user (
  organisation_id TEXT NOT NULL,
  user_id TEXT NOT NULL,
  placeholder_id TEXT NOT NULL,
  PRIMARY KEY (organisation_id, user_id, placeholder_id)
);

CREATE TABLE chat_placeholder_leases (
  organisation_id TEXT NOT NULL,
  conversation_id TEXT NOT NULL,
  holder TEXT NOT NULL,
  expires_ns INTEGER NOT NULL,
  PRIMARY KEY (organisation_id, conversation_id)
);

CREATE TABLE chat_placeholder_erasures (
  organisation_id TEXT NOT NULL,
  placeholder_id TEXT NOT NULL,
  pseudonym TEXT NOT NULL,
  erased INTEGER NOT NULL,
  PRIMARY KEY (organisation_id, placeholder_id)
);
