CREATE TABLE conversation_participants (
  organisation_id TEXT NOT NULL,
  conversation_id TEXT NOT NULL,
  participant_key TEXT NOT NULL,
  user_id TEXT,
  body TEXT NOT NULL,
  PRIMARY KEY (organisation_id, conversation_id, participant_key)
);
CREATE INDEX conversation_participants_by_user ON conversation_participants (organisation_id, user_id);

CREATE TABLE conversation_member_entries (
  organisation_id TEXT NOT NULL,
  workspace_id TEXT NOT NULL,
  user_id TEXT NOT NULL,
  conversation_id TEXT NOT NULL,
  kind TEXT,
  peer_key TEXT,
  notify TEXT,
  last_message_ns INTEGER NOT NULL,
  PRIMARY KEY (organisation_id, workspace_id, user_id, conversation_id)
);
CREATE INDEX conversation_member_activity
  ON conversation_member_entries (organisation_id, workspace_id, user_id, last_message_ns DESC, conversation_id DESC);

CREATE TABLE conversations_by_workspace (
  organisation_id TEXT NOT NULL,
  workspace_id TEXT NOT NULL,
  conversation_id TEXT NOT NULL,
  last_message_ns INTEGER NOT NULL,
  PRIMARY KEY (organisation_id, conversation_id)
);

CREATE TABLE messages_by_author (
  organisation_id TEXT NOT NULL,
  user_id TEXT NOT NULL,
  conversation_id TEXT NOT NULL,
  message_id TEXT NOT NULL,
  authored INTEGER NOT NULL,
  acted_for INTEGER NOT NULL,
  created_ns INTEGER NOT NULL,
  PRIMARY KEY (organisation_id, user_id, conversation_id, message_id)
);

CREATE TABLE mentions_by_user (
  organisation_id TEXT NOT NULL,
  user_id TEXT NOT NULL,
  conversation_id TEXT NOT NULL,
  message_id TEXT NOT NULL,
  mentioned_ns INTEGER NOT NULL,
  PRIMARY KEY (organisation_id, user_id, conversation_id, message_id)
);

CREATE TABLE message_reactions (
  organisation_id TEXT NOT NULL,
  conversation_id TEXT NOT NULL,
  message_id TEXT NOT NULL,
  participant_key TEXT NOT NULL,
  emoji TEXT NOT NULL,
  reacted_ns INTEGER NOT NULL,
  PRIMARY KEY (organisation_id, conversation_id, message_id, participant_key, emoji)
);

CREATE TABLE notifications (
  organisation_id TEXT NOT NULL,
  user_id TEXT NOT NULL,
  id TEXT NOT NULL,
  expires_ns INTEGER NOT NULL,
  body TEXT NOT NULL,
  PRIMARY KEY (organisation_id, user_id, id)
);

CREATE TABLE user_profiles (
  organisation_id TEXT NOT NULL,
  user_id TEXT NOT NULL,
  body TEXT NOT NULL,
  PRIMARY KEY (organisation_id, user_id)
);

CREATE TABLE workspace_agent_profiles (
  organisation_id TEXT NOT NULL,
  workspace_id TEXT NOT NULL,
  agent_id TEXT NOT NULL,
  body TEXT NOT NULL,
  PRIMARY KEY (organisation_id, workspace_id, agent_id)
);

CREATE TABLE workspace_conversation_settings (
  organisation_id TEXT NOT NULL,
  workspace_id TEXT NOT NULL,
  body TEXT NOT NULL,
  PRIMARY KEY (organisation_id, workspace_id)
);
