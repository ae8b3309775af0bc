-- The two-way mirror of Slack and Teams chats: messages, threads, channel members, hidden messages, prompts.
CREATE TABLE chat_mirror_messages (
  platform_message_key TEXT NOT NULL,
  organisation_id TEXT NOT NULL,
  conversation_id TEXT NOT NULL,
  message_id TEXT NOT NULL,
  platform_at_ns INTEGER NOT NULL,
  deleted INTEGER NOT NULL DEFAULT 0,
  body TEXT NOT NULL,
  PRIMARY KEY (organisation_id, platform_message_key)
);
CREATE INDEX chat_mirror_by_conversation ON chat_mirror_messages (organisation_id, conversation_id, message_id);

CREATE TABLE chat_mirror_threads (
  organisation_id TEXT NOT NULL,
  conversation_id TEXT NOT NULL,
  body TEXT NOT NULL,
  PRIMARY KEY (organisation_id, conversation_id)
);

CREATE TABLE chat_channel_members (
  organisation_id TEXT NOT NULL,
  binding_id TEXT NOT NULL,
  platform_user_id TEXT NOT NULL,
  body TEXT NOT NULL,
  PRIMARY KEY (organisation_id, binding_id, platform_user_id)
);

CREATE TABLE chat_mirror_hidden (
  organisation_id TEXT NOT NULL,
  conversation_id TEXT NOT NULL,
  platform_message_key TEXT NOT NULL,
  platform_user_id TEXT NOT NULL,
  PRIMARY KEY (organisation_id, conversation_id, platform_message_key)
);

CREATE TABLE chat_mirror_prompts (
  organisation_id TEXT NOT NULL,
  thread_key TEXT NOT NULL,
  platform_user_id TEXT NOT NULL,
  sent_at_ns INTEGER NOT NULL,
  PRIMARY KEY (organisation_id, thread_key, platform_user_id)
);
